// Region statistics: reference and fast sums, and the figures from them.
#include "kernels/region_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "kernels/dispatch.h"
#include "kernels/parallel.h"

namespace kernels {

RegionSums regionSumsReference(const uint16_t* plane, int planeWidth, int planeHeight,
                               const PlaneRegion& region)
{
    RegionSums sums;
    const PlaneRegion inside = region.clippedTo(planeWidth, planeHeight);
    // The minimum starts at the largest 16-bit value so the first pixel read replaces it; the
    // maximum can start at its default 0.
    sums.min = 65535;
    for (int y = inside.y; y < inside.y + inside.height; ++y)
        for (int x = inside.x; x < inside.x + inside.width; ++x) {
            const uint16_t v = plane[std::size_t(y) * std::size_t(planeWidth) + std::size_t(x)];
            ++sums.count;
            sums.sum += v;
            sums.sumOfSquares += uint64_t(v) * v;
            sums.min = std::min(sums.min, v);
            sums.max = std::max(sums.max, v);
        }
    // When the clipped region is empty nothing was read, and the minimum falls back to 0 instead
    // of staying 65535.
    if (sums.count == 0)
        sums.min = 0;
    return sums;
}

namespace {

// A row segment of at most kSegment pixels: its sum fits 32 bits, so only
// the squares need 64-bit lanes.
constexpr int kSegment = 65536;

VELA_TARGET_CLONES
void addSegment(const uint16_t* __restrict row, int count, RegionSums& sums)
{
    // A segment holds at most 65536 pixels of at most 65535 each, so its sum stays below 2^32 and
    // a 32-bit accumulator cannot overflow.
    uint32_t sum = 0;
    uint64_t squares = 0;
    uint16_t lo = sums.min, hi = sums.max;
    for (int k = 0; k < count; ++k) {
        const uint16_t v = row[k];
        sum += v;
        // 65535 squared still fits 32 bits, so the product is taken in 32 bits and widened only
        // for the accumulation.
        squares += uint64_t(uint32_t(v) * v);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    sums.sum += sum;
    sums.sumOfSquares += squares;
    sums.min = lo;
    sums.max = hi;
}

} // namespace

RegionSums regionSums(const uint16_t* plane, int planeWidth, int planeHeight,
                      const PlaneRegion& whole, int threads)
{
    const PlaneRegion region = whole.clippedTo(planeWidth, planeHeight);
    // A region wholly outside the plane gives all zeros, minimum included, as the reference does.
    if (region.pixels() == 0)
        return {};
    const std::size_t rows = std::size_t(region.height);
    const int workers = workerCount(threads, region.pixels());
    RegionSums start;
    start.min = 65535;
    // Each worker has its own entry, starting from a neutral minimum 65535 and maximum 0, so an
    // unused entry leaves the merged figures unchanged.
    std::vector<RegionSums> partial(std::size_t(workers), start);
    forEachRange(rows, chunkCount(rows, kRowsPerChunk, workers), workers,
                 [&](int worker, std::size_t begin, std::size_t end) {
                     RegionSums& sums = partial[std::size_t(worker)];
                     for (std::size_t r = begin; r < end; ++r) {
                         const uint16_t* row = plane
                             + (std::size_t(region.y) + r) * std::size_t(planeWidth)
                             + std::size_t(region.x);
                         // Rows wider than kSegment are split so that each addSegment call keeps
                         // its 32-bit sum in range.
                         for (int k = 0; k < region.width; k += kSegment)
                             addSegment(row + k, std::min(kSegment, region.width - k), sums);
                     }
                 });
    RegionSums total = start;
    // Every pixel of the clipped region is read exactly once, so the count comes from its size
    // rather than from the workers.
    total.count = region.pixels();
    for (const RegionSums& sums : partial) {
        total.sum += sums.sum;
        total.sumOfSquares += sums.sumOfSquares;
        total.min = std::min(total.min, sums.min);
        total.max = std::max(total.max, sums.max);
    }
    return total;
}

RegionStatistics statisticsOf(const RegionSums& sums)
{
    RegionStatistics s;
    s.count = sums.count;
    s.min = sums.min;
    s.max = sums.max;
    if (sums.count == 0)
        return s;
    const double n = double(sums.count);
    s.mean = double(sums.sum) / n;
    if (sums.count > 1) {
        // n x S2 < 2^96 and S1^2 < 2^96 for fewer than 2^32 pixels: exact in 128 bits.
        using U128 = unsigned __int128;
        // n x S2 is never below S1^2, so the unsigned difference cannot wrap; e.g. values 1, 2, 3
        // give 3 x 14 - 36 = 6 over 3 x 2 = 6 pairs, so variance 1.
        const U128 spread = U128(sums.count) * sums.sumOfSquares - U128(sums.sum) * sums.sum;
        const U128 pairs = U128(sums.count) * (sums.count - 1);
        s.standardDeviation = std::sqrt(double(spread) / double(pairs));
    }
    // A zero deviation with a positive mean gives an infinite ratio; with mean 0 the ratio stays
    // 0.
    if (s.standardDeviation > 0)
        s.signalToNoise = s.mean / s.standardDeviation;
    else if (s.mean > 0)
        s.signalToNoise = std::numeric_limits<double>::infinity();
    return s;
}

} // namespace kernels
