// neighbourhood.h - runs a 3 x 3 row kernel over a plane in place.
//
// Each output row needs the rows above and below it as they were before the
// call. Each block of rows keeps copies of its own last two input rows (a
// ring of row buffers) instead of a copy of the frame; the two rows at a
// block's edges, which the neighbouring blocks overwrite, are copied before
// the blocks start.
#ifndef ZELVAR_MASTER_NEIGHBOURHOOD_H
#define ZELVAR_MASTER_NEIGHBOURHOOD_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "parallel.h"

namespace zm {

// kernel(above, centre, below, out, width, param) writes out[1 .. width-2]
// and nothing else; out may be the centre row's place in the frame but never
// one of the three input buffers it is given.
using RowKernel = void (*)(const uint16_t*, const uint16_t*, const uint16_t*, uint16_t*, int, int);

inline void forEachInteriorRow(uint16_t* frame, int width, int height, int threads,
                               RowKernel kernel, int param)
{
    if (width < 3 || height < 3)
        return;
    const int interior = height - 2;
    const int blocks =
        std::max(1, std::min(resolveThreads(threads, std::size_t(width) * height), interior));
    auto row = [&](int y) { return frame + std::size_t(y) * width; };
    auto first = [&](int b) { return 1 + int((long long)interior * b / blocks); };
    // Block b covers rows first(b) .. first(b+1)-1; it needs rows first(b)-1
    // and first(b+1) unmodified.
    std::vector<uint16_t> edges(2 * std::size_t(blocks) * width);
    for (int b = 0; b < blocks; ++b) {
        std::memcpy(&edges[(2 * b) * std::size_t(width)], row(first(b) - 1), width * 2);
        std::memcpy(&edges[(2 * b + 1) * std::size_t(width)], row(first(b + 1)), width * 2);
    }
    forEachBlock(blocks, blocks, [&](int, int b, int) {
        const int y0 = first(b), y1 = first(b + 1);
        const uint16_t* bottomEdge = &edges[(2 * b + 1) * std::size_t(width)];
        std::vector<uint16_t> ring(2 * std::size_t(width));
        uint16_t* above = ring.data();
        uint16_t* centre = ring.data() + width;
        std::memcpy(above, &edges[(2 * b) * std::size_t(width)], width * 2);
        std::memcpy(centre, row(y0), width * 2);
        for (int y = y0; y < y1; ++y) {
            const uint16_t* below = y + 1 < y1 ? row(y + 1) : bottomEdge;
            kernel(above, centre, below, row(y), width, param);
            // The old "above" buffer takes the next centre row before it is overwritten.
            std::swap(above, centre);
            if (y + 1 < y1)
                std::memcpy(centre, row(y + 1), width * 2);
        }
    });
}

} // namespace zm

#endif
