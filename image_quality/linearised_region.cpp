// linearised_region.cpp - region values through the STP, averaged over frames.
#include "linearised_region.h"

#include <cassert>

namespace image_quality {

std::vector<float> linearisedRegion(const std::vector<FrameView>& frames, const Region& region,
                                    const SignalTransfer* stp)
{
    assert(!frames.empty());
    // One double sum per region pixel, in the same row-by-row order as the output, accumulated
    // over every frame before any scaling.
    std::vector<double> sum(std::size_t(region.width) * std::size_t(region.height), 0.0);
    for (const FrameView& frame : frames) {
        std::size_t i = 0;
        for (int y = region.y; y < region.y + region.height; ++y)
            for (int x = region.x; x < region.x + region.width; ++x)
                sum[i++] += frame.at(x, y);
    }
    // The STP is a straight line, so the mean goes through it as each value would.
    const double scale = 1.0 / double(frames.size());
    // Without an STP the offset is 0 and the gain 1, so the output is just the frames' mean value.
    const double offset = stp ? stp->offsetAdu : 0.0;
    const double gain = stp ? stp->gainAduPerUGy : 1.0;
    std::vector<float> out(sum.size());
    for (std::size_t i = 0; i < sum.size(); ++i)
        out[i] = float((sum[i] * scale - offset) / gain);
    return out;
}

std::optional<std::string> analysisAreaProblem(const std::vector<FrameView>& frames, int side,
                                               const std::string& figure, const std::string& kind)
{
    // Checked first so that frames[0] is valid in the checks below.
    if (frames.empty())
        return "the " + figure + " needs at least one " + kind + " frame";
    for (const FrameView& f : frames)
        if (f.width != frames[0].width || f.height != frames[0].height)
            return "the " + kind + " frames differ in size";
    // Only the first frame's size is compared with the area, since the loop above has shown all
    // frames share it.
    if (frames[0].width < side || frames[0].height < side)
        return "the frames are smaller than the " + figure + " analysis area";
    return std::nullopt;
}

} // namespace image_quality
