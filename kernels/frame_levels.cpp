// The signal levels of a full frame, from its histogram.
#include "kernels/frame_levels.h"

#include <algorithm>
#include <cstddef>

#include "kernels/frame.h"

namespace kernels {
namespace {

int firstLevelReaching(const uint16_t* frame, int clampTo, int lastLevel, uint32_t target)
{
    // Counts of at most kFramePixels fit 32 bits; 64 kB, on the stack so that
    // the levels cannot fail.
    uint32_t histogram[kCorrectedMax + 1] = {};
    for (std::size_t i = 0; i < kFramePixels; ++i)
        ++histogram[std::min<int>(frame[i], clampTo)];
    uint32_t sum = 0;
    for (int level = 0; level <= lastLevel; ++level) {
        sum += histogram[level];
        if (sum >= target)
            return level;
    }
    return 0;
}

} // namespace

// 8,493,465 is 90 percent of the 9,437,184 pixels, truncated.
int normalLevel(const uint16_t* frame)
{
    return firstLevelReaching(frame, 16363, kCorrectedMax, 8493465);
}

// 4,718,592 is half of the pixels. Level 16383 is never chosen: a frame with
// half its pixels saturated has no usable median and is named level 0.
int brightLevel(const uint16_t* frame)
{
    return firstLevelReaching(frame, kCorrectedMax, kCorrectedMax - 1, 4718592);
}

} // namespace kernels
