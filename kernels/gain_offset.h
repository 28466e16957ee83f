// Offset (dark) and gain (flat-field) correction of a detector plane.
#pragma once

#include <cstdint>

namespace kernels {

// Per pixel, with raw the plane's value:
//   kind 0: nothing. kind 2: v = raw - dark.
//   kind 1: v = raw x M1 / bright, M1 = mean of bright over the plane.
//   kind 3: v = (raw - dark) x M3 / (bright - dark), M3 = mean of (bright - dark).
// Arithmetic of kinds 1 and 3, per pixel, in IEEE single precision:
//   M = float(double(exact integer sum) / double(pixel count));
//   q = float(numerator) * M / float(denominator);  (one product, one quotient)
//   v = trunc(min(max(q, 0), 16383) + 0.5).
// All kinds but 0 clamp to 0..16383. A pixel whose denominator is 0 or less (a
// dead pixel: no response above dark) becomes 0, for the bad pixel correction.
// Other kinds leave the plane unchanged. bright/dark may be null where the
// kind does not use them (kind 1 ignores dark, kind 2 ignores bright). The
// three planes must not overlap.
void gainOffsetCorrectionReference(uint16_t* frame, const uint16_t* bright, const uint16_t* dark,
                                   int width, int height, int kind);

// The same, in vector loops over chunks of the plane on up to `threads`
// workers (as for workerCount, kernels/parallel.h). The mean is an exact
// integer sum, so it does not depend on the split.
void gainOffsetCorrection(uint16_t* frame, const uint16_t* bright, const uint16_t* dark, int width,
                          int height, int kind, int threads = 0);

} // namespace kernels
