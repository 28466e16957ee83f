// Reading a bad pixel map file.
#include <cerrno>
#include <cstddef>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernels/bad_pixels.h"
#include "kernels/frame.h"

namespace kernels {

bool readBadPixelMap(const char* path, uint16_t* map)
{
    if (!path || !map)
        return false;
    // Non-blocking, so that a FIFO given as the map cannot hang the open; it
    // is then refused as not a regular file.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::size_t(st.st_size) == kFrameBytes;
    auto* bytes = reinterpret_cast<unsigned char*>(map);
    std::size_t done = 0;
    while (ok && done < kFrameBytes) {
        const ssize_t got = ::read(fd, bytes + done, kFrameBytes - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            ok = false; // error, or the file shrank under us
        else
            done += std::size_t(got);
    }
    ::close(fd);
    // The file is little-endian, like the hosts we build for; "marked" is
    // "not zero", which reads the same in either byte order anyway.
    return ok;
}

} // namespace kernels
