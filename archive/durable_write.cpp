/*
 * Writes whole files so that they outlast a crash. A byte buffer goes to the platform's durable
 * writer, and an encoder callback can fill the buffer first. A separate call flushes a folder's
 * own entries to disk. Every failure comes back as a Status whose message quotes the path.
 */
#include "archive/durable_write.h"

#include "platform/durable_file.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace archive {

namespace {

std::string quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

} // namespace

Status syncFolder(const std::filesystem::path& folder)
{
    // An empty path means the current folder, so "" is flushed as ".".
    const std::filesystem::path name = folder.empty() ? std::filesystem::path(".") : folder;
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Status::failure("cannot open folder " + quoted(name) + ": " + std::strerror(errno));
    const bool synced = ::fsync(fd) == 0;
    // errno is saved before close can overwrite it, so the message reports why fsync failed.
    const int error = errno;
    ::close(fd);
    if (!synced)
        return Status::failure("cannot flush folder " + quoted(name) + ": " + std::strerror(error));
    return Status::success();
}

Status writeFileDurably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    // A path such as "out/" has an empty file name and is refused before anything is written.
    if (path.filename().empty())
        return Status::failure("cannot write " + quoted(path) + ": no file name");
    const std::optional<std::string> error = files::writeFileDurably(
        path.string(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return error ? Status::failure(*error) : Status::success();
}

Status writeEncodedFile(const std::filesystem::path& path,
                        const std::function<Status(std::vector<std::uint8_t>&)>& encode)
{
    std::vector<std::uint8_t> bytes;
    const Status encoded = encode(bytes);
    // Only the bytes of a successful encode are written; on failure nothing touches the disk, and
    // the encoder's message gets the path in front of it.
    if (!encoded.ok())
        return Status::failure("cannot write " + quoted(path) + ": " + encoded.message());
    return writeFileDurably(path, bytes);
}

} // namespace archive
