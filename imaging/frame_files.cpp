#include "imaging/frame_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "core/frame_geometry.h"
#include "platform/durable_file.h"
#include "platform/paths.h"

namespace frame_files {

bool ReadFrame(const std::string& path, uint8_t* buffer)
{
    // Not blocking: a FIFO put in place of a frame file must fail at once.
    const int fd =
        ::open(paths::findExisting(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    bool whole = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    size_t done = 0;
    while (whole && done < frame::kBytes) {
        const ssize_t got = ::read(fd, buffer + done, frame::kBytes - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            whole = false;
        else
            done += size_t(got);
    }
    ::close(fd);
    return whole;
}

std::optional<std::string> WriteFrame(const std::string& path, const uint8_t* frame)
{
    return files::writeFileDurably(
        paths::findExisting(path).string(),
        std::string_view(reinterpret_cast<const char*>(frame), frame::kBytes));
}

} // namespace frame_files
