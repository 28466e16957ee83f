// Frame files: the raw output file, the bright and dark frames. A frame file
// holds exactly one frame (frame::kBytes), no header. Paths are the console's
// own texts (platform/paths.h); a file is found whatever the letter case of
// its name. Qt-free; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_identity.h"
#include "platform/status.h"

namespace frame_files {

// Reads the first frame of the file at `path` into `buffer` (frame::kBytes).
// False when the file cannot be opened, is a symbolic link, is not a regular
// file or is shorter than a frame: a short file would leave older data in the
// rest of the buffer, so it is no usable frame. The buffer may then hold part
// of it. With `identity`, that of the file read.
bool ReadFrame(const std::string& path, uint8_t* buffer, files::FileIdentity* identity = nullptr);

// A frame file read into a buffer and kept there: read again only when the
// buffer or the path is another, or the file at the path is no longer the
// one read (replaced, rewritten or touched: platform/file_identity.h).
class HeldFrame {
public:
    // As ReadFrame, unless `buffer` already holds the file at `path`. After
    // a failure nothing is held, so the next call reads again.
    bool Read(const std::string& path, uint8_t* buffer);

private:
    bool m_held = false;
    std::string m_path;
    const uint8_t* m_buffer = nullptr;
    files::FileIdentity m_identity;
};

// Writes `frame` (frame::kBytes) as the whole file at `path`, durably: a
// failed or interrupted write leaves the old file whole. A failure's message,
// for the engineer, names the file.
platform::Status WriteFrame(const std::string& path, const uint8_t* frame);

} // namespace frame_files
