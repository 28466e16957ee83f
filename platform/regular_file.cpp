#include "platform/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace files {

RegularFileRead readRegularFile(const std::string& path, std::size_t maxBytes, Symlinks symlinks)
{
    RegularFileRead result;
    const auto fail = [&](int error) {
        result.missing = error == ENOENT || error == ENOTDIR;
        result.error = "cannot read '" + path + "': " + std::strerror(error);
        return result;
    };
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (symlinks == Symlinks::Refuse)
        flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0)
        return fail(errno);
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        result.error = "cannot read '" + path + "': not a regular file";
        return result;
    }
    if (size_t(status.st_size) > maxBytes) {
        ::close(fd);
        result.error =
            "cannot read '" + path + "': longer than " + std::to_string(maxBytes) + " bytes";
        return result;
    }
    std::string content(size_t(status.st_size), '\0');
    size_t done = 0;
    for (;;) {
        if (done == content.size()) {
            // The file may have grown since fstat: one more byte tells.
            if (content.size() >= maxBytes + 1)
                break;
            content.resize(std::min(maxBytes + 1, content.size() + 4096));
        }
        const ssize_t got = ::read(fd, content.data() + done, content.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return fail(error);
        }
        if (got == 0)
            break;
        done += size_t(got);
    }
    ::close(fd);
    if (done > maxBytes) {
        result.error =
            "cannot read '" + path + "': longer than " + std::to_string(maxBytes) + " bytes";
        return result;
    }
    content.resize(done);
    result.ok = true;
    result.content = std::move(content);
    result.status = status;
    return result;
}

} // namespace files
