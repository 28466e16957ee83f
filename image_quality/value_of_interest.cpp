// value_of_interest.cpp - the value of interest from one histogram of the
// exposure region.
#include "value_of_interest.h"

#include <cstddef>
#include <vector>

namespace image_quality {

namespace {

using Histogram = std::vector<std::uint32_t>;

// The lowest value v in [from, to) at which `rank` (1-based) values of that
// range are counted; `to` - 1 when the range holds fewer.
std::uint32_t valueAtRank(const Histogram& counts, std::uint32_t from, std::uint32_t to,
                          std::uint64_t rank)
{
    std::uint64_t seen = 0;
    for (std::uint32_t v = from; v < to; ++v) {
        seen += counts[v];
        if (seen >= rank)
            return v;
    }
    return to - 1;
}

std::uint64_t countIn(const Histogram& counts, std::uint32_t from, std::uint32_t to)
{
    std::uint64_t n = 0;
    for (std::uint32_t v = from; v < to; ++v)
        n += counts[v];
    return n;
}

// The lower median of the values in [from, to), or nothing counted there.
std::uint16_t medianIn(const Histogram& counts, std::uint32_t from, std::uint32_t to,
                       std::uint64_t count)
{
    return std::uint16_t(valueAtRank(counts, from, to, (count + 1) / 2));
}

} // namespace

std::uint16_t valueOfInterest(const FrameView& frame)
{
    const Region r = exposureRegion(frame);
    Histogram counts(65536, 0);
    for (int y = r.y; y < r.y + r.height; ++y) {
        const std::uint16_t* row = frame.pixels + std::size_t(y) * std::size_t(frame.width);
        for (int x = r.x; x < r.x + r.width; ++x)
            ++counts[row[x]];
    }
    const std::uint64_t total = std::uint64_t(r.width) * std::uint64_t(r.height);
    if (total == 0)
        return 0;
    const double top = valueAtRank(counts, 0, 65536, (total * 99 + 99) / 100);
    // Strictly below the shadow's bound; a frame of zeros keeps its zeros.
    const auto low = std::uint32_t(kCollimatedShare * top + 0.5);
    const auto high = std::uint32_t(kDirectBeamShare * top + 0.5);
    const std::uint64_t anatomy = countIn(counts, low, high);
    if (high > low && double(anatomy) >= kAnatomyShare * double(total))
        return medianIn(counts, low, high, anatomy);
    const std::uint64_t exposed = countIn(counts, low, 65536);
    return medianIn(counts, low, 65536, exposed);
}

} // namespace image_quality
