// Histograms of plane regions: reference and fast versions, and percentiles.
#include "kernels/histogram.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "kernels/dispatch.h"
#include "kernels/parallel.h"

namespace kernels {

void histogramReference(const uint16_t* plane, int planeWidth, int planeHeight,
                        const PlaneRegion& region, uint32_t* counts)
{
    std::fill_n(counts, kHistogramBins, 0u);
    const PlaneRegion inside = region.clippedTo(planeWidth, planeHeight);
    for (int y = inside.y; y < inside.y + inside.height; ++y)
        for (int x = inside.x; x < inside.x + inside.width; ++x)
            ++counts[plane[std::size_t(y) * std::size_t(planeWidth) + std::size_t(x)]];
}

namespace {

// Alternate pixels go to alternate tables: two neighbours of equal value (a
// flat field, a saturated area) then increment different counters, and the
// second increment need not wait for the first to be stored.
VELA_TARGET_CLONES
void countRow(const uint16_t* __restrict row, int count, uint32_t* __restrict even,
              uint32_t* __restrict odd)
{
    int k = 0;
    for (; k + 2 <= count; k += 2) {
        ++even[row[k]];
        ++odd[row[k + 1]];
    }
    if (k < count)
        ++even[row[k]];
}

VELA_TARGET_CLONES
void addTables(const uint32_t* __restrict table, uint32_t* __restrict counts)
{
    for (std::size_t v = 0; v < kHistogramBins; ++v)
        counts[v] += table[v];
}

} // namespace

void histogram(const uint16_t* plane, int planeWidth, int planeHeight, const PlaneRegion& whole,
               uint32_t* counts, int threads)
{
    std::fill_n(counts, kHistogramBins, 0u);
    const PlaneRegion region = whole.clippedTo(planeWidth, planeHeight);
    const std::size_t rows = std::size_t(region.height);
    if (region.pixels() == 0)
        return;
    const int workers = workerCount(threads, region.pixels());
    // Two tables per worker, allocated (and zeroed) before any work starts.
    std::vector<uint32_t> tables(std::size_t(workers) * 2 * kHistogramBins, 0u);
    forEachRange(rows, chunkCount(rows, kRowsPerChunk, workers), workers,
                 [&](int worker, std::size_t begin, std::size_t end) {
                     uint32_t* even = tables.data() + std::size_t(worker) * 2 * kHistogramBins;
                     for (std::size_t r = begin; r < end; ++r)
                         countRow(plane + (std::size_t(region.y) + r) * std::size_t(planeWidth)
                                      + std::size_t(region.x),
                                  region.width, even, even + kHistogramBins);
                 });
    for (std::size_t t = 0; t < std::size_t(workers) * 2; ++t)
        addTables(tables.data() + t * kHistogramBins, counts);
}

int percentileValue(const uint32_t* counts, uint32_t partsPerMillion)
{
    assert(partsPerMillion <= 1000000);
    uint64_t total = 0;
    for (std::size_t v = 0; v < kHistogramBins; ++v)
        total += counts[v];
    if (total == 0)
        return 0;
    // ceil(ppm x n / 10^6) in integers: at most 10^6 x 2^32, far inside 64 bits.
    const uint64_t rank =
        std::max<uint64_t>(1, (uint64_t(partsPerMillion) * total + 999999) / 1000000);
    uint64_t seen = 0;
    for (std::size_t v = 0; v < kHistogramBins; ++v) {
        seen += counts[v];
        if (seen >= rank)
            return int(v);
    }
    return int(kHistogramBins - 1);
}

} // namespace kernels
