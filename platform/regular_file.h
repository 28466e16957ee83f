// Reading a small file whole, refusing anything but a regular file before a
// single byte is read: a FIFO or a device put in place of a settings file must
// give a clear error at once, not hang the reader. Qt-free.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace files {

struct RegularFileRead {
    bool ok = false;
    bool missing = false;    // nothing of that name (or a folder on the way is missing)
    std::string error;       // when not ok: the reason, naming the file
    std::string content;     // when ok
    struct stat status = {}; // when ok: of the file that was read
};

enum class Symlinks { Follow, Refuse };

// Reads `path` (a host path) whole when it is a regular file of at most
// `maxBytes` bytes. With Symlinks::Refuse a symbolic link at `path` itself is
// an error, whether or not it points anywhere.
RegularFileRead readRegularFile(const std::string& path, std::size_t maxBytes,
                                Symlinks symlinks = Symlinks::Follow);

} // namespace files
