// Median filter of a 16-bit detector frame (the "G-Filter" of the Acquisition
// page and of vela-frame): every pixel at least `radius` away from the edges
// becomes the median of the (2r + 1) x (2r + 1) window around it, read from the
// unfiltered frame; the pixels nearer to an edge keep their values. In place.
//
// Frames are row-major, top row first, no padding, one uint16_t per pixel
// (kernels/frame.h).
#pragma once

#include <cstdint>

namespace kernels {

// The obvious version: copies the frame aside, gathers each window row by row,
// sorts it by insertion sort and takes element n / 2. Any radius of 1 or more
// (the console uses it for the radii other than 1); a window that does not fit
// (2r + 1 > width or height) leaves the frame as it is. Returns false, changing
// nothing, for a null frame, a radius or size below 1, or when the working copy
// cannot be allocated.
bool medianFilterReference(uint16_t* frame, int width, int height, int radius);

// The 3 x 3 median, equal bit for bit to medianFilterReference with radius 1.
// Each column of three is sorted once and shared by its three windows; the
// median of nine is then the median of (largest of the column minima, median
// of the column medians, smallest of the column maxima). Works with a few rows
// of scratch per core instead of a frame copy, and splits big frames over the
// cores (`threads` as for workerCount, kernels/parallel.h). Frames narrower or
// lower than 3 pixels are left as they are. Returns false, changing nothing,
// for a null frame or a size below 1, or when scratch memory cannot be had.
bool medianFilter3x3(uint16_t* frame, int width, int height, int threads = 0);

// One row of that 3 x 3 median, for kernels that need window medians without
// filtering a frame: out[1 .. width - 2] become the medians of the windows
// centred on columns 1 .. width - 2 of `centre`; nothing else is written.
// `out` must not be one of the three input rows. Any thread.
void median3x3Row(const uint16_t* above, const uint16_t* centre, const uint16_t* below,
                  uint16_t* out, int width);

} // namespace kernels
