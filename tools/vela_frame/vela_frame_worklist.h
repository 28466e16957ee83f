// vela-frame worklist: the scheduled procedure steps of a worklist provider,
// one a line, for scripts and for checking a RIS before a console goes live.
#pragma once

#include <optional>

// The help text of the worklist command.
extern const char kWorklistHelp[];

// Runs argv[1] when it is "worklist" and returns its exit status; returns
// nothing for any other command.
std::optional<int> runWorklistCommand(int argc, char** argv);
