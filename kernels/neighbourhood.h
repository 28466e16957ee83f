// Runs a 3 x 3 row kernel over a plane in place, split over the cores.
#pragma once

#include <cstdint>

namespace kernels {

// kernel(above, centre, below, out, width, param) computes columns 1 .. width - 2
// of one row from the three rows given and writes them to out[1 .. width - 2],
// nothing else. The three input rows are never `out`, so the kernel may
// declare all four __restrict.
using RowKernel = void (*)(const uint16_t* above, const uint16_t* centre, const uint16_t* below,
                           uint16_t* out, int width, int param);

// Runs `kernel` for every interior row 1 .. height - 2 of the plane, reading
// the rows as they were before the call; the border rows and columns keep
// their values. Instead of a copy of the plane, each chunk of rows keeps a ring
// of its last two input rows; the two rows at each chunk's edges, which the
// neighbouring chunks overwrite, are copied before any chunk starts.
// `threads` as for workerCount. A plane narrower or lower than 3 is left as it
// is. Returns false, changing nothing, when the working storage (two rows a
// chunk and two a worker) cannot be had.
bool forEachInteriorRow(uint16_t* frame, int width, int height, int threads, RowKernel kernel,
                        int param);

} // namespace kernels
