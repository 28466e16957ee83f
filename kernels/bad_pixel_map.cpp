// Reading a bad pixel map file.
#include "kernels/bad_pixels.h"
#include "kernels/frame.h"
#include "platform/regular_file.h"

namespace kernels {

bool readBadPixelMap(const char* path, uint16_t* map, files::FileIdentity* identity)
{
    if (!path || !map)
        return false;
    // A FIFO, a device or a link given as the map is refused at once instead
    // of hanging the open or reading from wherever it points.
    files::RegularFile file(path, files::Symlinks::Refuse);
    // The file is little-endian, like the hosts we build for; "marked" is
    // "not zero", which reads the same in either byte order anyway.
    if (!file.isOpen() || file.size() != kFrameBytes || !file.readExactly(map, kFrameBytes))
        return false;
    // Of the file opened, not of the path looked at again: a map put in its
    // place meanwhile is then seen as another file.
    if (identity)
        *identity = files::identityOf(file.status());
    return true;
}

} // namespace kernels
