// Display conversion: turns 16-bit detector values into the grey display image
// (three equal bytes per pixel) with the display shift s, the brightness B and
// the contrast C, in 32-bit signed integer arithmetic:
//   1. if B != 0: v = clamp(v + B, 0, 16383)   (no clamp when B == 0)
//   2. v = v / 2^s                              (v is never negative: a shift)
//   3. if C != 0: v = clamp(v + (v - 128) * C / 100, 0, 255), the division
//      truncating toward zero; if C == 0 the byte is the low 8 bits of v
//   4. the byte goes to all three bytes of the display pixel.
// Ranges: s 0 .. 8, B -16383 .. 16383, C -100 .. 100; nothing overflows there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kernels {

// The one-pixel rule above.
uint8_t displayByte(uint16_t value, int shift, int brightness, int contrast);

// Pixel by pixel with displayByte; `display` receives 3 x count bytes.
void convertForDisplayReference(const uint16_t* frame, uint8_t* display, size_t count, int shift,
                                int brightness, int contrast);

// The same result, vectorised per (B, C) case and split over the cores for
// big ranges (`threads` as for workerCount, kernels/parallel.h). `frame` and
// `display` must not overlap.
void convertForDisplay(const uint16_t* frame, uint8_t* display, size_t count, int shift,
                       int brightness, int contrast, int threads = 0);

} // namespace kernels
