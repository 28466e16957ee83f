#include "imaging/frame_files.h"

#include <string_view>

#include "core/frame_geometry.h"
#include "platform/durable_file.h"
#include "platform/paths.h"
#include "platform/regular_file.h"

namespace frame_files {

namespace {

bool readFrameAt(const std::string& hostPath, uint8_t* buffer, files::FileIdentity* identity)
{
    // A FIFO or a device in place of a frame file fails at once; a link is
    // refused rather than read from wherever it points.
    files::RegularFile file(hostPath, files::Symlinks::Refuse);
    if (!file.isOpen() || !file.readExactly(buffer, frame::kBytes))
        return false;
    // Of the file opened: one put in its place meanwhile is another file.
    if (identity)
        *identity = files::identityOf(file.status());
    return true;
}

} // namespace

bool ReadFrame(const std::string& path, uint8_t* buffer, files::FileIdentity* identity)
{
    return readFrameAt(paths::findExisting(path).string(), buffer, identity);
}

bool HeldFrame::Read(const std::string& path, uint8_t* buffer)
{
    const std::string host = paths::findExisting(path).string();
    const std::optional<files::FileIdentity> now = files::regularFileIdentity(host);
    if (m_held && buffer == m_buffer && path == m_path && now == m_identity)
        return true;
    m_held = false;
    if (!readFrameAt(host, buffer, &m_identity))
        return false;
    m_path = path;
    m_buffer = buffer;
    m_held = true;
    return true;
}

platform::Status WriteFrame(const std::string& path, const uint8_t* frame)
{
    return files::writeFileDurably(
        paths::findExisting(path).string(),
        std::string_view(reinterpret_cast<const char*>(frame), frame::kBytes));
}

} // namespace frame_files
