// The signal levels of a full frame (kernels/frame.h) as the console computes
// them: the normal-acquisition level that picks the bright frame, and the
// median level that names a captured bright frame.
#pragma once

#include <cstdint>

namespace kernels {

// Normal acquisition: histogram with values above 16363 counted as 16363; the
// first level 0..16383 at which the running sum reaches 8,493,465 (90 percent
// of the pixels); 0 if none. Counted over the cores by the histogram kernel
// (kernels/histogram.h); should its tables be unavailable, by the reference.
int normalLevel(const uint16_t* frame);

// Bright capture: values above 16383 counted as 16383; the first level
// 0..16382 at which the running sum reaches 4,718,592 (half the pixels); 0 if
// none. Counted as normalLevel is.
int brightLevel(const uint16_t* frame);

// The obvious versions: one 16384-bin histogram on the stack, one pass on
// the calling thread.
int normalLevelReference(const uint16_t* frame);
int brightLevelReference(const uint16_t* frame);

} // namespace kernels
