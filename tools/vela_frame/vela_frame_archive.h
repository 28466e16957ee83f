// vela-frame's archive commands: export a raw frame as TIFF, PNG or DICOM,
// send DICOM files to a PACS, and test the connection to one.
#pragma once

#include <optional>

// The help text of the archive commands, printed after the others.
extern const char kArchiveHelp[];

// Runs argv[1] when it is an archive command ("export", "send", "echo") and
// returns its exit status; returns nothing for any other command.
std::optional<int> runArchiveCommand(int argc, char** argv);
