// The console names files with the system's own texts ("C:\DR_DATA\DARK.raw").
// This is the one place where such a text becomes a host path.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/status.h"

namespace paths {

// The folder that drive `letter` maps to. Drive C defaults to
// $XDG_DATA_HOME/zelvar-master/drive_c (else ~/.local/share/zelvar-master/drive_c);
// other letters sit beside it (drive_d, ...).
std::filesystem::path driveFolder(char letter);
// Moves drive C (and so the others beside it) to `folder`.
void setDriveCFolder(const std::filesystem::path& folder);

// The host path of a logical path, as written (no case folding):
// "X:\a\b" -> drive folder of X / a / b; "\a" -> drive C / a;
// backslashes are separators, repeated separators fold; any other text is a host path.
std::filesystem::path toHostPath(const std::string& logicalPath);

// Like toHostPath, but when no file of that exact name exists, finds one whose
// name differs only in letter case (each component is looked up this way).
std::filesystem::path findExisting(const std::string& logicalPath);

// Opens a logical path with fopen modes. Reading modes find the file whatever
// the letter case of its name; writing modes create the name as given.
FILE* openFile(const std::string& logicalPath, const char* mode);

// Creates one folder (not its parents); true when it exists afterwards.
bool createFolder(const std::string& logicalPath);

// Makes sure the drive C folder exists (with its parents) and can be written.
// A failure's message names the folder and the reason.
platform::Status prepareDriveFolder();

} // namespace paths
