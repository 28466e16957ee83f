// The histogram of a region of a plane: how many pixels hold each 16-bit
// value; and the percentiles read from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/plane_region.h"

namespace kernels {

constexpr std::size_t kHistogramBins = 65536;

// counts[v] = the number of pixels of `region` whose value is v; the part of
// the region outside the plane counts nothing. `plane` has planeWidth x
// planeHeight pixels (fewer than 2^32), row by row. `counts` has
// kHistogramBins entries and is overwritten.
void histogramReference(const uint16_t* plane, int planeWidth, int planeHeight,
                        const PlaneRegion& region, uint32_t* counts);

// The same counts, the rows shared among the cores (`threads` as for
// workerCount, kernels/parallel.h), each worker counting alternate pixels
// into two tables so that a run of one value does not wait on itself.
void histogram(const uint16_t* plane, int planeWidth, int planeHeight, const PlaneRegion& region,
               uint32_t* counts, int threads = 0);

// The nearest-rank percentile: the smallest value v such that at least
// ceil(partsPerMillion x n / 1,000,000) of the n counted pixels (and at least
// one) are v or below. 5,000 parts per million is 0.5 %, 1,000,000 the
// maximum. 0 when nothing was counted.
int percentileValue(const uint32_t* counts, uint32_t partsPerMillion);

} // namespace kernels
