// 16-bit greyscale TIFF files of a frame, through libtiff: uncompressed,
// minimum-is-black, unsigned samples in strips of about 256 KiB, with the
// console's name in the Software tag. Any reader of baseline TIFF opens them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "archive_io/frame_image.h"
#include "archive_io/status.h"

namespace archive {

// Encodes the image as a whole TIFF file into `bytes` (replacing its content).
Status encodeTiff(const FrameImage& image, std::vector<std::uint8_t>& bytes);

// Encodes and writes the file durably (see durable_write.h): on failure the
// message names `path` and no partial file is left.
Status exportTiff(const FrameImage& image, const std::filesystem::path& path);

} // namespace archive
