// Where the console's save dialogs open, and how a written file is named in
// the event log. A save dialog given a bare name opens in the process's
// current directory, which for a desktop-started console is any folder at
// all; so every save dialog is given a whole path: the folder the operator
// last saved a file to in this session, else C:\DR_DATA\Export, made when
// first needed. GUI thread only.
#pragma once

#include <filesystem>
#include <string>

namespace save_folder {

// The folder new files are proposed in, when nothing was saved yet.
inline constexpr char kDefaultFolder[] = "C:\\DR_DATA\\Export";

// The host folder a save dialog opens in: the last folder used when it still
// exists, else the default (created with its parents; should that fail, the
// drive C folder).
std::filesystem::path current();

// The host path a save dialog proposes for `fileName` (a bare name).
std::filesystem::path proposal(const std::string& fileName);

// Remembers the folder of `savedFile` (a host path just written) as the last used.
void remember(const std::filesystem::path& savedFile);
// Whether a folder was remembered and still exists.
bool remembered();

// Forgets the last folder used (tests).
void forget();

// A local time stamp for a file name, "20260302_140509" (all zeros should the
// clock not convert).
std::string timeStamp();

// `hostPath` as the console names files to the operator: under drive C it is
// "C:\..." with backslashes, as the Acquisition page shows its folder; any
// other path stays as it is.
std::string consolePathText(const std::filesystem::path& hostPath);

} // namespace save_folder
