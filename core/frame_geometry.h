// The detector's frame and the buffers that hold it, as every console
// subsystem sees them.
//
// A frame is 3072 x 3072 unsigned 16-bit pixels, low byte first, row-major
// with the top row first: 6144 bytes a row, 18,874,368 bytes a frame. A frame
// buffer is 19,000,000 bytes and holds one frame at its start. The display
// image is 3072 x 3072 grey pixels of three equal bytes (9216 bytes a row).
// Frames are shown in six bands of 512 rows, numbered 0 to 5 from the top.
#pragma once

#include <cstddef>

#include "zelvar_module.h"

namespace frame {

inline constexpr int kSide = ZELVAR_FRAME_WIDTH; // 3072 columns, and as many rows
inline constexpr size_t kRowBytes = size_t(kSide) * 2;
inline constexpr size_t kBytes = ZELVAR_FRAME_BYTES;               // 18,874,368
inline constexpr size_t kBufferBytes = ZELVAR_IMAGE_BUFFER_BYTES;  // 19,000,000
inline constexpr size_t kDisplayBytes = size_t(kSide) * kSide * 3; // 28,311,552

inline constexpr int kBandRows = 512;
inline constexpr int kBands = kSide / kBandRows; // 6
inline constexpr int kWholeFrame = 255;          // the band number that means every row

static_assert(kBytes == size_t(kSide) * kSide * 2);

} // namespace frame
