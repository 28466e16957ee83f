// The detector frame as the kernels see it: 3072 x 3072 unsigned 16-bit values,
// row-major, top row first, no padding, in host byte order (every host we build
// for is little-endian, like the detector's files).
#pragma once

#include <bit>
#include <cstddef>

static_assert(std::endian::native == std::endian::little,
              "frames are low byte first; a big-endian host would need byte swaps");

namespace kernels {

constexpr int kFrameSide = 3072;
constexpr std::size_t kFramePixels = std::size_t(kFrameSide) * kFrameSide;
constexpr std::size_t kFrameBytes = kFramePixels * 2; // 18,874,368
constexpr int kCorrectedMax = 16383;                  // the detector's 14-bit range

} // namespace kernels
