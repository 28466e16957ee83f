// median3x3.cpp - exact 3 x 3 median (the engineers' "G-Filter" in vela-frame).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "kernels.h"
#include "neighbourhood.h"
#include "parallel.h"

namespace zm {
namespace {

// Puts the smaller value in a and the larger in b; this is the network's only operation.
inline void sortPair(uint16_t& a, uint16_t& b)
{
    const uint16_t lo = std::min(a, b), hi = std::max(a, b);
    a = lo;
    b = hi;
}

// The 19 compare-exchanges that leave the median of nine values in p[4]
// (the classic median-of-9 network); branch-free on 16-bit values, so the
// loop over x vectorises with 16-lane min/max.
ZM_DISPATCH void medianRow(const uint16_t* __restrict a, const uint16_t* __restrict b,
                           const uint16_t* __restrict c, uint16_t* __restrict out, int width, int)
{
    // Columns 0 and width-1 are never written, as the RowKernel contract requires, so border
    // columns keep their values.
    for (int x = 1; x < width - 1; ++x) {
        uint16_t p[9] = {a[x - 1], a[x],     a[x + 1], b[x - 1], b[x],
                         b[x + 1], c[x - 1], c[x],     c[x + 1]};
        sortPair(p[1], p[2]);
        sortPair(p[4], p[5]);
        sortPair(p[7], p[8]);
        sortPair(p[0], p[1]);
        sortPair(p[3], p[4]);
        sortPair(p[6], p[7]);
        sortPair(p[1], p[2]);
        sortPair(p[4], p[5]);
        sortPair(p[7], p[8]);
        sortPair(p[0], p[3]);
        sortPair(p[5], p[8]);
        sortPair(p[4], p[7]);
        sortPair(p[3], p[6]);
        sortPair(p[1], p[4]);
        sortPair(p[2], p[5]);
        sortPair(p[4], p[7]);
        sortPair(p[4], p[2]);
        sortPair(p[6], p[4]);
        sortPair(p[4], p[2]);
        // For a window holding 1 to 9 in any order, p[4] ends as 5, the fifth smallest.
        out[x] = p[4];
    }
}

// Adapts medianRow to the RowKernel signature; the param argument is unused.
void medianKernel(const uint16_t* a, const uint16_t* b, const uint16_t* c, uint16_t* out, int width,
                  int)
{
    medianRow(a, b, c, out, width, 0);
}

} // namespace

void medianFilter3x3Reference(uint16_t* frame, int width, int height)
{
    // A plane narrower or shorter than 3 has no interior pixel, so it is left unchanged.
    if (width < 3 || height < 3)
        return;
    // The copy makes every window read values from before the call, so filtered pixels never feed
    // later windows.
    const std::vector<uint16_t> old(frame, frame + std::size_t(width) * height);
    for (int y = 1; y < height - 1; ++y)
        for (int x = 1; x < width - 1; ++x) {
            uint16_t w[9];
            int k = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    w[k++] = old[std::size_t(y + dy) * width + x + dx];
            // A full sort of the nine values; w[4], the fifth smallest, is the result the network
            // must match bit for bit.
            std::sort(w, w + 9);
            frame[std::size_t(y) * width + x] = w[4];
        }
}

void medianFilter3x3(uint16_t* frame, int width, int height, int threads)
{
    // forEachInteriorRow gives each block the neighbouring rows as they were before the call, so
    // any thread count matches the reference.
    forEachInteriorRow(frame, width, height, threads, medianKernel, 0);
}

} // namespace zm
