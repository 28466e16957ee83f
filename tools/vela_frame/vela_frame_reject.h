// vela-frame's reject command: send the rejection note of an image the
// archive holds, and list the console's reject log.
#pragma once

#include <optional>

// The help text of the reject command, printed after the others.
extern const char kRejectHelp[];

// Runs argv[1] when it is "reject" and returns its exit status; returns
// nothing for any other command.
std::optional<int> runRejectCommand(int argc, char** argv);
