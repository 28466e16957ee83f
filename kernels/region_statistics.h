// Statistics of a region of a plane: pixel count, mean, standard deviation,
// minimum, maximum and signal-to-noise ratio.
//
// The kernels gather exact integer sums (count, sum, sum of squares, min,
// max); statisticsOf turns them into the figures, so the reference and the
// fast kernel agree bit for bit whatever the order of their additions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/plane_region.h"

namespace kernels {

struct RegionSums {
    uint64_t count = 0;
    uint64_t sum = 0;
    uint64_t sumOfSquares = 0; // below 2^64 for fewer than 2^32 pixels
    uint16_t min = 0;          // 0 for an empty region
    uint16_t max = 0;
};

// The sums over the part of `region` inside the plane (planeWidth x
// planeHeight pixels, fewer than 2^32).
RegionSums regionSumsReference(const uint16_t* plane, int planeWidth, int planeHeight,
                               const PlaneRegion& region);

// The same sums, vectorised row by row and the rows shared among the cores
// (`threads` as for workerCount, kernels/parallel.h).
RegionSums regionSums(const uint16_t* plane, int planeWidth, int planeHeight,
                      const PlaneRegion& region, int threads = 0);

struct RegionStatistics {
    uint64_t count = 0;
    double mean = 0;
    // The sample standard deviation (n - 1 in the denominator), as imaging
    // tools quote it for a region of a flat field; 0 for fewer than two pixels.
    double standardDeviation = 0;
    uint16_t min = 0;
    uint16_t max = 0;
    // mean / standardDeviation; infinite for a uniform region above 0, and 0
    // for an empty or all-black one.
    double signalToNoise = 0;
};

// The figures from the sums; the variance is worked out exactly in integers
// (n x S2 - S1^2 over n x (n - 1)) before the one rounding to double.
RegionStatistics statisticsOf(const RegionSums& sums);

} // namespace kernels
