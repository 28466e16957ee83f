// doubling.cpp - spreads the corrected 14-bit range over 15 bits, so that the
// console's display shift 7 shows it whole.
#include <cstdint>

#include "kernels.h"
#include "parallel.h"

namespace zm {
namespace {

ZM_DISPATCH void doubleSpan(uint16_t* __restrict f, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        unsigned v = 2u * f[i];
        f[i] = uint16_t(v < unsigned(kDoubledMax) ? v : unsigned(kDoubledMax));
    }
}

} // namespace

void doubleValuesReference(uint16_t* frame, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        int v = 2 * frame[i];
        if (v > kDoubledMax)
            v = kDoubledMax;
        frame[i] = uint16_t(v);
    }
}

void doubleValues(uint16_t* frame, std::size_t count, int threads)
{
    const int blocks = resolveThreads(threads, count);
    forEachBlock(blocks, blocks, [&](int, int b, int) {
        const std::size_t lo = count * b / blocks, hi = count * (b + 1) / blocks;
        doubleSpan(frame + lo, hi - lo);
    });
}

} // namespace zm
