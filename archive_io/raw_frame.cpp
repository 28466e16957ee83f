/*
 * Reads one raw frame file into a pixel vector after checking that it is a regular file of exactly
 * the frame size, then puts the values into host order.
 */
#include "archive_io/raw_frame.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include "archive_io/frame_image.h"

namespace archive {

Status readRawFrame(const std::filesystem::path& path, std::vector<std::uint16_t>& pixels)
{
    const std::string name = "'" + path.string() + "'";
    std::error_code error;
    // status follows a symbolic link, so a link to a regular frame file is read.
    const auto status = std::filesystem::status(path, error);
    if (error)
        return Status::failure("cannot open " + name + ": " + error.message());
    // Checked before opening, so that a FIFO or device cannot block the read.
    if (!std::filesystem::is_regular_file(status))
        return Status::failure(name + " is not a regular file");
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        return Status::failure("cannot read " + name + ": " + error.message());
    if (size != kFrameBytes)
        return Status::failure(name + " is " + std::to_string(size) + " bytes; a raw frame is "
                               + std::to_string(kFrameBytes) + " bytes");

    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Status::failure("cannot open " + name + ": " + std::strerror(errno));
    pixels.resize(kFramePixels);
    in.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(kFrameBytes));
    // A short read after the size check means the file changed between the two steps.
    if (std::size_t(in.gcount()) != kFrameBytes)
        return Status::failure("cannot read " + name + ": the file shrank while it was read");
    // The file is little-endian. On a big-endian host the bytes 0x34 0x12 land as 0x3412, and the
    // swap makes them 0x1234.
    if constexpr (std::endian::native == std::endian::big)
        for (auto& value : pixels)
            value = std::uint16_t((value >> 8) | (value << 8));
    return Status::success();
}

} // namespace archive
