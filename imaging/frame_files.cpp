#include "imaging/frame_files.h"

#include <string_view>

#include "core/frame_geometry.h"
#include "platform/durable_file.h"
#include "platform/paths.h"
#include "platform/regular_file.h"

namespace frame_files {

bool ReadFrame(const std::string& path, uint8_t* buffer)
{
    // A FIFO or a device in place of a frame file fails at once; a link is
    // refused rather than read from wherever it points.
    files::RegularFile file(paths::findExisting(path).string(), files::Symlinks::Refuse);
    return file.isOpen() && file.readExactly(buffer, frame::kBytes);
}

std::optional<std::string> WriteFrame(const std::string& path, const uint8_t* frame)
{
    return files::writeFileDurably(
        paths::findExisting(path).string(),
        std::string_view(reinterpret_cast<const char*>(frame), frame::kBytes));
}

} // namespace frame_files
