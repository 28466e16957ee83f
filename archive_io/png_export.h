// 16-bit greyscale PNG files of a frame, through libpng. PNG keeps its samples
// big-endian (most significant byte first), whatever the host's order; the
// frame's values come back unchanged from any PNG reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "archive_io/frame_image.h"
#include "archive_io/status.h"

namespace archive {

// Encodes the image as a whole PNG file into `bytes` (replacing its content),
// with the filter and deflate settings that suit noisy detector frames.
Status encodePng(const FrameImage& image, std::vector<std::uint8_t>& bytes);

// Encodes and writes the file durably (see durable_write.h): on failure the
// message names `path` and no partial file is left.
Status exportPng(const FrameImage& image, const std::filesystem::path& path);

} // namespace archive
