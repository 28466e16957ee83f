// vela-frame's audit command: check the console's audit log for tampering.
#pragma once

#include <optional>

// The help text of the audit command, printed after the others.
extern const char kAuditHelp[];

// Runs argv[1] when it is "audit" and returns its exit status; returns
// nothing for any other command.
std::optional<int> runAuditCommand(int argc, char** argv);
