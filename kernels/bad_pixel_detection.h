// Finding the panel's defective pixels from a bright (flat-field) frame and a
// dark (offset) frame: the computation behind the bad pixel map "BPM.raw".
//
// A pixel is marked (1) when
//   - its dark value lies below Md - darkLow or above Md + darkHigh, with Md
//     the dark frame's median and the bounds taken as signed integers (so a
//     darkLow above Md marks nothing low);
//   - it lies on a seam row of the panel, a whole row;
//   - it lies in rows and columns 1 .. size - 2 and its bright value lies
//     strictly below m x (1 - brightLow / 100) or strictly above
//     m x (1 + brightHigh / 100), with m the median of its 3 x 3 window
//     (itself included) in the interior and the bright frame's median Mb
//     outside it. The bounds are formed in double precision from the integer
//     median and the float percentages, so a value exactly on a bound is usable.
// Every other pixel is 0. A frame median counts the values above 16363 as
// 16363 and is the first value at which the running count reaches half the
// pixels (4,718,592 of a frame).
//
// Planes are row-major, top row first, no padding, one uint16_t per pixel.
// No Qt here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kernels {

struct BadPixelThresholds {
    float brightHigh = 25;   // percent above the median that is still usable
    float brightLow = 25;    // percent below the median that is still usable
    uint32_t darkHigh = 900; // raw counts above the dark median that are still usable
    uint32_t darkLow = 900;  // raw counts below the dark median that are still usable
};

// Where the tests apply. The panel's layout is the default; the tests use
// small planes with the same rules at a smaller scale.
struct BadPixelLayout {
    int width = 3072;
    int height = 3072;
    // Rows seamPitch, 2 x seamPitch, ... below `height` are seam rows (512,
    // 1024, 1536, 2048 and 2560 on the panel); 0 for none.
    int seamPitch = 512;
    // Rows and columns interiorFirst .. interiorLast (both included) form the
    // interior, where the window median applies.
    int interiorFirst = 72;
    int interiorLast = 3000;
};

// Values above this count as this in a frame median.
constexpr uint16_t kMedianClamp = 16363;

// The frame median as described above, by a histogram walked from 0 upwards.
uint16_t clampedMedianReference(const uint16_t* plane, std::size_t pixels);

// The obvious version, pixel by pixel in increasing order, each window sorted
// by straight insertion sort. Writes layout.width x layout.height values to map.
void detectBadPixelsReference(const uint16_t* bright, const uint16_t* dark, uint16_t* map,
                              const BadPixelLayout& layout, const BadPixelThresholds& thresholds);

// The same map, bit for bit: the frame medians from per-worker histograms, the
// window medians from the median filter's sorting network (median3x3Row), the
// tests as vector compares, row blocks shared among up to `threads` workers (as
// for workerCount, kernels/parallel.h). Returns false, writing nothing, when its
// working storage cannot be had.
bool detectBadPixels(const uint16_t* bright, const uint16_t* dark, uint16_t* map,
                     const BadPixelLayout& layout, const BadPixelThresholds& thresholds,
                     int threads = 0);

} // namespace kernels
