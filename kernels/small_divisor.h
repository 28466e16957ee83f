// Exact integer division by a small count (1 .. 9) without a divide
// instruction: one multiplication by a single-precision reciprocal.
#pragma once

#include <cstdint>

namespace kernels {

// 1 / c for c = 1 .. 9, each rounded to the nearest float, which for these c
// is at or above 1 / c. For n below 2^20, n x (1 / c) then lies within
// 0.04 above n / c: a multiple of c gives its exact quotient, any other n a
// value at least 1 / 9 below the next integer, so truncation is floor(n / c).
// tests/kernels checks every n up to 9 x 65535 + 4 for every c.
inline constexpr float kReciprocalOf[10] = {0.0f,        1.0f,        1.0f / 2.0f, 1.0f / 3.0f,
                                            1.0f / 4.0f, 1.0f / 5.0f, 1.0f / 6.0f, 1.0f / 7.0f,
                                            1.0f / 8.0f, 1.0f / 9.0f};

// floor(n / c) for n < 2^20 and c = 1 .. 9.
inline uint32_t divideBySmall(uint32_t n, uint32_t c)
{
    return uint32_t(float(n) * kReciprocalOf[c]);
}

} // namespace kernels
