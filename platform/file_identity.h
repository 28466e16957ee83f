// Which file stands at a path, as far as a reader who keeps its content
// needs to know: the device, the inode, the size and the modification time
// to the nanosecond. A file replaced by a durable write (a new inode), grown,
// cut or rewritten in place (a new time) no longer matches. Qt-free.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

namespace files {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long mtimeSeconds = 0;
    long mtimeNanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;
};

inline FileIdentity identityOf(const struct stat& status)
{
    return FileIdentity{status.st_dev, status.st_ino, status.st_size,
                        static_cast<long long>(status.st_mtim.tv_sec), status.st_mtim.tv_nsec};
}

// The identity of the regular file at `path` (a host path) itself, a link
// not followed; nothing when there is none (missing, a link, a folder, a FIFO).
inline std::optional<FileIdentity> regularFileIdentity(const std::string& path)
{
    struct stat status = {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return identityOf(status);
}

} // namespace files
