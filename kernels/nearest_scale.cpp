// Nearest-sample scaling for the image area.
#include "kernels/nearest_scale.h"

#include <cassert>
#include <cstdint>
#include <vector>

namespace kernels {

void scaleNearestBgr24ToXrgb32(const uint8_t* source, size_t sourceStride, int sourceX, int sourceY,
                               int sourceWidth, int sourceHeight, uint32_t* target,
                               size_t targetStride, int targetWidth, int targetHeight)
{
    assert(source != nullptr && target != nullptr);
    // An empty source or target writes nothing, and returning here also keeps the divisions below
    // away from zero denominators.
    if (targetWidth <= 0 || targetHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return;
    // The byte offset of each sampled column, worked out once for all rows.
    std::vector<size_t> columnOffset(static_cast<size_t>(targetWidth));
    // The product j x sourceWidth is taken in 64 bits before the division; e.g. 1000 source
    // columns onto 400 give target column 3 the source column sourceX + 3000 / 400 = sourceX + 7.
    for (int j = 0; j < targetWidth; ++j)
        columnOffset[size_t(j)] = size_t(sourceX + int(int64_t(j) * sourceWidth / targetWidth)) * 3;
    for (int i = 0; i < targetHeight; ++i) {
        const int row = sourceY + int(int64_t(i) * sourceHeight / targetHeight);
        const uint8_t* line = source + size_t(row) * sourceStride;
        uint32_t* out = target + size_t(i) * targetStride;
        for (int j = 0; j < targetWidth; ++j) {
            const uint8_t* pixel = line + columnOffset[size_t(j)];
            // Bytes 2, 1 and 0 are red, green and blue; alpha is always set to 0xff.
            out[j] = 0xff000000u | uint32_t(pixel[2]) << 16 | uint32_t(pixel[1]) << 8 | pixel[0];
        }
    }
}

} // namespace kernels
