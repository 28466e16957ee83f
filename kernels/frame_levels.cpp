// The signal levels of a full frame, from its histogram.
#include "kernels/frame_levels.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "kernels/frame.h"
#include "kernels/histogram.h"

namespace kernels {
namespace {

// 8,493,465 is 90 percent of the 9,437,184 pixels, truncated.
constexpr int kNormalClamp = 16363;
constexpr uint32_t kNormalTarget = 8493465;
// 4,718,592 is half of the pixels. Level 16383 is never chosen: a frame with
// half its pixels saturated has no usable median and is named level 0.
constexpr int kBrightClamp = kCorrectedMax;
constexpr uint32_t kBrightTarget = 4718592;

int firstLevelReachingReference(const uint16_t* frame, int clampTo, int lastLevel, uint32_t target)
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

// The same level from the shared histogram kernel over the cores. Every
// value from clampTo up counts as clampTo; levels above it hold nothing.
int firstLevelReaching(const uint16_t* frame, int clampTo, int lastLevel, uint32_t target)
{
    std::vector<uint32_t> counts;
    try {
        counts.resize(kHistogramBins);
        histogram(frame, kFrameSide, kFrameSide, PlaneRegion{0, 0, kFrameSide, kFrameSide},
                  counts.data());
    } catch (const std::bad_alloc&) {
        return firstLevelReachingReference(frame, clampTo, lastLevel, target);
    }
    uint32_t sum = 0;
    for (int level = 0; level <= std::min(lastLevel, clampTo); ++level) {
        if (level < clampTo) {
            sum += counts[std::size_t(level)];
        } else {
            for (std::size_t v = std::size_t(clampTo); v < kHistogramBins; ++v)
                sum += counts[v];
        }
        if (sum >= target)
            return level;
    }
    return 0;
}

} // namespace

int normalLevel(const uint16_t* frame)
{
    return firstLevelReaching(frame, kNormalClamp, kCorrectedMax, kNormalTarget);
}

int brightLevel(const uint16_t* frame)
{
    return firstLevelReaching(frame, kBrightClamp, kCorrectedMax - 1, kBrightTarget);
}

int normalLevelReference(const uint16_t* frame)
{
    return firstLevelReachingReference(frame, kNormalClamp, kCorrectedMax, kNormalTarget);
}

int brightLevelReference(const uint16_t* frame)
{
    return firstLevelReachingReference(frame, kBrightClamp, kCorrectedMax - 1, kBrightTarget);
}

} // namespace kernels
