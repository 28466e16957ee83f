// Nearest-sample scaling of part of the 24-bit display image into a 32-bit
// picture for the screen.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kernels {

// Copies the sourceWidth x sourceHeight rectangle at (sourceX, sourceY) of a
// 24-bit image (bytes blue, green, red; `sourceStride` bytes a row) onto a
// targetWidth x targetHeight picture of 32-bit pixels 0xffRRGGBB
// (`targetStride` pixels a row). Target pixel (row i, column j) takes source
// pixel (sourceY + i x sourceHeight / targetHeight, sourceX + j x sourceWidth /
// targetWidth), integer division: every row and column that is not sampled is
// dropped, nothing is averaged, as a colour-on-colour stretch does.
void scaleNearestBgr24ToXrgb32(const uint8_t* source, size_t sourceStride, int sourceX, int sourceY,
                               int sourceWidth, int sourceHeight, uint32_t* target,
                               size_t targetStride, int targetWidth, int targetHeight);

} // namespace kernels
