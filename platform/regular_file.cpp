#include "platform/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace files {
namespace {

std::string kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

RegularFileRead failure(const std::string& path, const std::string& reason)
{
    RegularFileRead read;
    read.error = "'" + path + "' " + reason;
    return read;
}

} // namespace

RegularFileRead readRegularFile(const std::string& path, std::size_t maxBytes, Symlinks symlinks)
{
    // Non-blocking, so that opening a FIFO returns at once instead of waiting
    // for a writer; fstat then tells it from a regular file.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY
        | (symlinks == Symlinks::Refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP && symlinks == Symlinks::Refuse)
            return failure(path, "is a symbolic link");
        RegularFileRead read =
            failure(path, std::string("cannot be opened: ") + std::strerror(error));
        read.missing = error == ENOENT;
        return read;
    }

    RegularFileRead read;
    if (::fstat(fd, &read.status) != 0) {
        read = failure(path, std::string("cannot be examined: ") + std::strerror(errno));
    } else if (!S_ISREG(read.status.st_mode)) {
        const std::string kind = kindOf(read.status.st_mode);
        read =
            failure(path, "is " + kind + (kind.rfind("a ", 0) == 0 ? ", not a regular file" : ""));
    } else if (std::size_t(read.status.st_size) > maxBytes) {
        read = failure(path,
                       "is " + std::to_string(read.status.st_size) + " bytes, more than the "
                           + std::to_string(maxBytes) + " expected");
    } else {
        // Read to the end rather than to the size seen: the file may change meanwhile.
        char buffer[65536];
        while (true) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                read = failure(path, std::string("cannot be read: ") + std::strerror(errno));
                break;
            }
            if (got == 0) {
                read.ok = true;
                break;
            }
            if (read.content.size() + std::size_t(got) > maxBytes) {
                read = failure(path, "grew past " + std::to_string(maxBytes) + " bytes while read");
                break;
            }
            read.content.append(buffer, std::size_t(got));
        }
    }
    ::close(fd);
    return read;
}

} // namespace files
