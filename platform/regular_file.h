// Opening and reading files that must be regular files, refusing anything
// else before a single byte is read: a FIFO or a device put in place of a
// settings or calibration file must give a clear error at once, not hang the
// reader. Qt-free.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace files {

enum class Symlinks { Follow, Refuse };

// A file open for reading, known to be a regular file. Opened without
// blocking, so that a FIFO returns at once instead of waiting for a writer;
// with Symlinks::Refuse a symbolic link at `path` itself is refused, whether
// or not it points anywhere.
class RegularFile {
public:
    RegularFile(const std::string& path, Symlinks symlinks);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Nothing of that name (or a folder on the way is missing).
    bool missing() const { return m_missing; }
    // The reason of the last failure, naming the file.
    const std::string& error() const { return m_error; }
    // Of the open file.
    const struct stat& status() const { return m_status; }
    std::size_t size() const { return std::size_t(m_status.st_size); }

    // Reads exactly `size` bytes from where the file stands; false, with
    // error() set, when it ends sooner or a read fails.
    bool readExactly(void* buffer, std::size_t size);
    // Appends the rest of the file to `content`; false, with error() set, when
    // a read fails or it holds more than `maxBytes`.
    bool readToEnd(std::string& content, std::size_t maxBytes);

private:
    bool fail(const std::string& reason);

    std::string m_path;
    int m_fd = -1;
    bool m_missing = false;
    std::string m_error;
    struct stat m_status = {};
};

struct RegularFileRead {
    bool ok = false;
    bool missing = false;    // nothing of that name (or a folder on the way is missing)
    std::string error;       // when not ok: the reason, naming the file
    std::string content;     // when ok
    struct stat status = {}; // when ok: of the file that was read
};

// Reads `path` (a host path) whole when it is a regular file of at most
// `maxBytes` bytes.
RegularFileRead readRegularFile(const std::string& path, std::size_t maxBytes,
                                Symlinks symlinks = Symlinks::Follow);

} // namespace files
