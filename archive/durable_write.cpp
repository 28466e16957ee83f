#include "archive/durable_write.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace archive {

namespace {

std::string quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

Status writeError(const std::filesystem::path& path, int error)
{
    return Status::failure("cannot write " + quoted(path) + ": " + std::strerror(error));
}

// A name no other writer in this or another process picks at the same time.
std::string temporarySuffix()
{
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp.%d.%u.%08llx", int(::getpid()), counter++,
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFu));
    return suffix;
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes, int& error)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            error = put < 0 ? errno : ENOSPC;
            return false;
        }
        done += std::size_t(put);
    }
    return true;
}

} // namespace

Status syncFolder(const std::filesystem::path& folder)
{
    const std::filesystem::path name = folder.empty() ? std::filesystem::path(".") : folder;
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Status::failure("cannot open folder " + quoted(name) + ": " + std::strerror(errno));
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!synced)
        return Status::failure("cannot flush folder " + quoted(name) + ": " + std::strerror(error));
    return Status::success();
}

Status writeFileDurably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    if (path.filename().empty())
        return Status::failure("cannot write " + quoted(path) + ": no file name");
    // O_EXCL with a fresh name rather than mkstemp: the file gets the mode a
    // new file would get (0666 less the umask) without touching the umask,
    // which other threads may be relying on.
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        temporary = path;
        temporary += temporarySuffix();
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return writeError(path, errno);
    }
    if (fd < 0)
        return writeError(path, EEXIST);

    int error = 0;
    bool written = writeAll(fd, bytes, error);
    if (written && ::fsync(fd) != 0) {
        error = errno;
        written = false;
    }
    if (::close(fd) != 0 && written) {
        error = errno;
        written = false;
    }
    if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
        written = false;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return writeError(path, error);
    }
    // The rename is what makes the file visible; without this it may be lost
    // with the folder's entry after a power cut even though the data is safe.
    const Status folderSynced = syncFolder(path.parent_path());
    if (!folderSynced.ok())
        return Status::failure("cannot write " + quoted(path) + ": " + folderSynced.message());
    return Status::success();
}

Status writeEncodedFile(const std::filesystem::path& path,
                        const std::function<Status(std::vector<std::uint8_t>&)>& encode)
{
    std::vector<std::uint8_t> bytes;
    const Status encoded = encode(bytes);
    if (!encoded.ok())
        return Status::failure("cannot write " + quoted(path) + ": " + encoded.message());
    return writeFileDurably(path, bytes);
}

} // namespace archive
