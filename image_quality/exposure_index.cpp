// exposure_index.cpp - the median of the exposure region, and EI through the STP.
#include "exposure_index.h"

#include <string>
#include <vector>

namespace image_quality {

std::uint16_t exposureRegionMedian(const FrameView& frame)
{
    const Region r = exposureRegion(frame);
    // Counting 16-bit values finds the median in one pass over the region.
    std::vector<std::uint32_t> counts(65536, 0);
    for (int y = r.y; y < r.y + r.height; ++y) {
        const std::uint16_t* row = frame.pixels + std::size_t(y) * std::size_t(frame.width);
        for (int x = r.x; x < r.x + r.width; ++x)
            ++counts[row[x]];
    }
    const std::uint64_t rank = (std::uint64_t(r.width) * std::uint64_t(r.height) + 1) / 2;
    std::uint64_t seen = 0;
    for (std::size_t v = 0; v < counts.size(); ++v) {
        seen += counts[v];
        if (seen >= rank)
            return std::uint16_t(v);
    }
    return 65535;
}

Outcome<double> exposureIndex(const FrameView& frame, const SignalTransfer& calibration)
{
    const std::uint16_t median = exposureRegionMedian(frame);
    const double kerma = calibration.kermaOf(median);
    if (!(kerma > 0))
        return Outcome<double>::failure("the frame's median " + std::to_string(median)
                                        + " is not above the calibration's offset: no exposure");
    return 100.0 * kerma;
}

} // namespace image_quality
