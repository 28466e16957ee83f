// The signal levels of a full frame (kernels/frame.h) as the console computes
// them: the normal-acquisition level that picks the bright frame, and the
// median level that names a captured bright frame.
#pragma once

#include <cstdint>

namespace kernels {

// Normal acquisition: histogram with values above 16363 counted as 16363; the
// first level 0..16383 at which the running sum reaches 8,493,465 (90 percent
// of the pixels); 0 if none.
int normalLevel(const uint16_t* frame);

// Bright capture: values above 16383 counted as 16383; the first level
// 0..16382 at which the running sum reaches 4,718,592 (half the pixels); 0 if
// none.
int brightLevel(const uint16_t* frame);

} // namespace kernels
