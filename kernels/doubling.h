// Doubling of the corrected values: spreads the detector's 14-bit range over
// 15 bits, so that the console's display shift 7 shows it whole.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kernels {

constexpr int kDoubledMax = 32767; // 15-bit range after doubling

// One value doubled: min(2 v, kDoubledMax), for the kernels' inner loops.
inline uint16_t doubledValue(unsigned v)
{
    v *= 2u;
    return uint16_t(v < unsigned(kDoubledMax) ? v : unsigned(kDoubledMax));
}

// v = min(2 v, 32767) for each of `count` values.
void doubleValuesReference(uint16_t* frame, std::size_t count);

// The same in vector loops on up to `threads` workers (as for workerCount,
// kernels/parallel.h).
void doubleValues(uint16_t* frame, std::size_t count, int threads = 0);

} // namespace kernels
