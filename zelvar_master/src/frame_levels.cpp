// frame_levels.cpp - the frame's signal levels as the console computes them:
// the normal-acquisition level that picks the bright frame, and the median
// that names a captured bright frame.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "kernels.h"

namespace zm {
namespace {

int firstLevelReaching(const uint16_t* frame, int clampTo, int lastLevel, long long target)
{
    std::vector<long long> histogram(16384, 0);
    for (std::size_t i = 0; i < kFramePixels; ++i)
        ++histogram[std::min<int>(frame[i], clampTo)];
    long long sum = 0;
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
    return firstLevelReaching(frame, 16363, 16383, 8493465);
}

// 4,718,592 is half of the pixels. Level 16383 is never chosen: a frame with
// half its pixels saturated has no usable median and is named level 0.
int brightLevel(const uint16_t* frame)
{
    return firstLevelReaching(frame, 16383, 16382, 4718592);
}

} // namespace zm
