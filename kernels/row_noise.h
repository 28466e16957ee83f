// Row (line) noise suppression: the detector's read-out adds a small offset to
// whole rows, different from frame to frame, which shows as horizontal
// streaks. Each row's offset is measured against the rows around it and taken
// off.
#pragma once

#include <cstdint>

namespace kernels {

// For row y, the reference rows are y-n .. y+n clipped to the plane (c rows,
// row y included); reach n is clamped to 0..kRowNoiseMaxReach, and 0 (or a
// plane of one row) leaves the plane unchanged. Per column x:
//   D(x) = c * v(y, x) - sum over the reference rows of v(k, x),
// i.e. c times the pixel's excess over its column's local mean. With
// s = c * kRowNoiseMaxOffset, the row's offset is measured in two steps:
//   m0 = lower median of the D(x) in [-s, s)  (none there: offset 0, row kept);
//   m1 = lower median of the D(x) in [m0 - s, m0 + s)
// (lower median of N values: element (N-1)/2 in sorted order), so columns
// where the row differs from its neighbours by more than kRowNoiseMaxOffset
// (an object's edge, however wide) do not count, and the second window,
// centred on the first estimate, keeps the cut from pulling the offset
// towards 0. The offset, in 1/256 DN: o = floor((2 * 256 * m1 + c) / (2 * c));
// each pixel becomes clamp(floor((256 * v - o + 128) / 256), 0, 65535).
// All offsets are measured on the plane as it was before the call.
constexpr int kRowNoiseMaxReach = 32;
constexpr int kRowNoiseMaxOffset = 64;
void rowNoiseSuppressionReference(uint16_t* frame, int width, int height, int n);

// The same with running column sums and a histogram per row, on up to
// `threads` workers (as for workerCount, kernels/parallel.h). Returns false,
// changing nothing, when its working storage (a few rows a worker) cannot be
// had.
bool rowNoiseSuppression(uint16_t* frame, int width, int height, int n, int threads = 0);

// rowNoiseSuppression, then doubleValues (kernels/doubling.h) over the plane,
// in one pass: each row is doubled as it is corrected, while it is in cache.
// When the row noise's working storage cannot be had, the plane is only
// doubled, as the two calls would leave it, and the result is false.
bool rowNoiseSuppressionThenDoubling(uint16_t* frame, int width, int height, int n,
                                     int threads = 0);

} // namespace kernels
