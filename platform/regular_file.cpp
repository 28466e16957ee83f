/*
 * Opens a path without blocking, checks with fstat that it is a regular file, and only then reads
 * from it. Every failure goes through fail(), which stores a message naming the path, so callers
 * can report error() as it stands. readRegularFile ties these together: it builds a RegularFile
 * and refuses a file already larger than the limit. It then reads to the end under the same limit
 * and returns either the content and stat, or the error and whether nothing existed at the path.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace files {
namespace {

// Names the file type for the error message; the last fallback already reads as a phrase, so the
// constructor adds ", not a regular file" only to names beginning with "a ".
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

} // namespace

RegularFile::RegularFile(const std::string& path, Symlinks symlinks) : m_path(path)
{
    // Non-blocking, so that opening a FIFO returns at once instead of waiting
    // for a writer; fstat then tells it from a regular file.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY
        | (symlinks == Symlinks::Refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        // errno is saved before strerror and the string building below can change it.
        const int error = errno;
        // With O_NOFOLLOW, open fails with ELOOP when the last component of the path is a symbolic
        // link, so that case gets its own message.
        if (error == ELOOP && symlinks == Symlinks::Refuse) {
            fail("is a symbolic link");
        } else {
            fail(std::string("cannot be opened: ") + std::strerror(error));
            // Only ENOENT counts as missing, which lets callers such as the profile reader treat
            // the file as empty while any other failure stays an error.
            m_missing = error == ENOENT;
        }
        return;
    }
    if (::fstat(fd, &m_status) != 0) {
        fail(std::string("cannot be examined: ") + std::strerror(errno));
    } else if (!S_ISREG(m_status.st_mode)) {
        const std::string kind = kindOf(m_status.st_mode);
        // A FIFO gives "is a FIFO, not a regular file"; the fallback gives "is not a regular
        // file".
        fail("is " + kind + (kind.rfind("a ", 0) == 0 ? ", not a regular file" : ""));
    } else {
        m_fd = fd;
        return;
    }
    ::close(fd);
}

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RegularFile::fail(const std::string& reason)
{
    m_error = "'" + m_path + "' " + reason;
    return false;
}

bool RegularFile::readExactly(void* buffer, std::size_t size)
{
    // A file that never opened returns false without a new message, so the constructor's error is
    // kept.
    if (m_fd < 0)
        return false;
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(m_fd, bytes + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(std::string("cannot be read: ") + std::strerror(errno));
        // A zero-byte read is end of file before `size` was reached, reported with both counts,
        // e.g. "ended after 10 of 64 bytes".
        if (got == 0)
            return fail("ended after " + std::to_string(done) + " of " + std::to_string(size)
                        + " bytes");
        done += std::size_t(got);
    }
    return true;
}

bool RegularFile::readToEnd(std::string& content, std::size_t maxBytes)
{
    if (m_fd < 0)
        return false;
    // To the end rather than to the size seen: the file may change meanwhile.
    char buffer[65536];
    std::size_t total = 0;
    while (true) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(std::string("cannot be read: ") + std::strerror(errno));
        if (got == 0)
            return true;
        total += std::size_t(got);
        // The limit is checked before appending, so the chunk that passes it is never kept: with
        // maxBytes 100 and two reads of 64, the first is appended and the second fails at a total
        // of 128.
        if (total > maxBytes)
            return fail("grew past " + std::to_string(maxBytes) + " bytes while read");
        content.append(buffer, std::size_t(got));
    }
}

RegularFileRead readRegularFile(const std::string& path, std::size_t maxBytes, Symlinks symlinks)
{
    RegularFile file(path, symlinks);
    RegularFileRead read;
    // The size from fstat refuses an oversized file before any read; readToEnd checks the limit
    // again because the file can grow meanwhile.
    if (file.isOpen() && file.size() > maxBytes) {
        read.error = "'" + path + "' is " + std::to_string(file.size()) + " bytes, more than the "
            + std::to_string(maxBytes) + " expected";
        return read;
    }
    if (!file.isOpen() || !file.readToEnd(read.content, maxBytes)) {
        read.missing = file.missing();
        read.error = file.error();
        // Content is cleared so a failed read never returns partial data.
        read.content.clear();
        return read;
    }
    read.ok = true;
    read.status = file.status();
    return read;
}

} // namespace files
