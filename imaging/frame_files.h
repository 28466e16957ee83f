// Frame files: the raw output file, the bright and dark frames. A frame file
// holds exactly one frame (frame::kBytes), no header. Paths are the console's
// own texts (platform/paths.h); a file is found whatever the letter case of
// its name. Qt-free; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace frame_files {

// Reads the first frame of the file at `path` into `buffer` (frame::kBytes).
// False when the file cannot be opened, is a symbolic link, is not a regular
// file or is shorter than a frame: a short file would leave older data in the
// rest of the buffer, so it is no usable frame. The buffer may then hold part of it.
bool ReadFrame(const std::string& path, uint8_t* buffer);

// Writes `frame` (frame::kBytes) as the whole file at `path`, durably: a
// failed or interrupted write leaves the old file whole. Nothing on success,
// else the reason for the engineer.
std::optional<std::string> WriteFrame(const std::string& path, const uint8_t* frame);

} // namespace frame_files
