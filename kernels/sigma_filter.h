// Edge-preserving noise averaging (a sigma filter): each pixel is averaged
// only with the neighbours that lie within about two noise sigmas of it, so a
// flat region is smoothed while an edge, which differs by more, is kept.
#pragma once

#include <cstdint>

namespace kernels {

// Threshold T from the plane's own noise: the lower median m of |v(y,x+1) -
// v(y,x)| over rows 0, 16, 32, ... (values above 65535 cannot occur), and
// T = floor((2097 m + 500) / 1000), i.e. about twice the pixel noise sigma of a
// Gaussian plane (m = 0.6745 x sqrt(2) sigma). 0 for a plane of one column.
// May throw std::bad_alloc for its histogram.
int sigmaThreshold(const uint16_t* frame, int width, int height);

// Each pixel not on the plane's border becomes the mean, rounded half up, of
// the values in its 3 x 3 neighbourhood (itself included) that differ from it
// by at most T; border rows and columns are unchanged. Every output is
// computed from the plane as it was before the call.
void sigmaFilterReference(uint16_t* frame, int width, int height);

// The same in 16-bit vector lanes, three rows at a time, on up to `threads`
// workers (as for workerCount, kernels/parallel.h). Returns false, changing
// nothing, when its working storage (the threshold's histogram, a few rows a
// worker) cannot be had.
bool sigmaFilter(uint16_t* frame, int width, int height, int threads = 0);

} // namespace kernels
