// Quarter turns of a square plane, in place: reference and fast versions.
//
// A quarter turn moves every pixel around a cycle of four positions. The fast
// version takes the frame's top-left quarter in tiles; each tile and the three
// tiles it turns into form one group, which is copied out row by row, turned
// in cache and written back row by row, so the frame is only ever walked
// along its rows. Groups are disjoint, so they are shared among the threads.
#include "kernels/rotation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "kernels/dispatch.h"
#include "kernels/parallel.h"

namespace kernels {
namespace {

constexpr int kTile = 64;

struct Block {
    int row, col, rows, cols;
};

// The four blocks of the cycle that starts with `b`; a clockwise turn moves
// block k onto block k + 1 (and block 3 onto block 0).
void cycleOf(const Block& b, int side, Block out[4])
{
    out[0] = b;
    for (int k = 1; k < 4; ++k) {
        const Block& p = out[k - 1];
        out[k] = Block{p.col, side - p.row - p.rows, p.cols, p.rows};
    }
}

// dst (rows = src.cols, cols = src.rows) = src turned clockwise:
// dst[r][c] = src[srcRows - 1 - c][r].
VELA_TARGET_CLONES void turnClockwise(const uint16_t* __restrict src, int srcRows, int srcCols,
                                      uint16_t* __restrict dst, int dstStride)
{
    for (int r = 0; r < srcCols; ++r) {
        uint16_t* out = dst + std::size_t(r) * dstStride;
        for (int c = 0; c < srcRows; ++c)
            out[c] = src[std::size_t(srcRows - 1 - c) * srcCols + r];
    }
}

// dst (rows = src.cols, cols = src.rows) = src turned counter-clockwise:
// dst[r][c] = src[c][srcCols - 1 - r].
VELA_TARGET_CLONES void turnCounterClockwise(const uint16_t* __restrict src, int srcRows,
                                             int srcCols, uint16_t* __restrict dst, int dstStride)
{
    for (int r = 0; r < srcCols; ++r) {
        uint16_t* out = dst + std::size_t(r) * dstStride;
        for (int c = 0; c < srcRows; ++c)
            out[c] = src[std::size_t(c) * srcCols + (srcCols - 1 - r)];
    }
}

void turnGroup(uint16_t* frame, int side, const Block& first, bool clockwise, uint16_t* scratch)
{
    Block blocks[4];
    cycleOf(first, side, blocks);
    const std::size_t tileSize = std::size_t(kTile) * kTile;
    for (int k = 0; k < 4; ++k) {
        const Block& b = blocks[k];
        for (int r = 0; r < b.rows; ++r)
            std::memcpy(scratch + k * tileSize + std::size_t(r) * b.cols,
                        frame + std::size_t(b.row + r) * side + b.col, std::size_t(b.cols) * 2);
    }
    for (int k = 0; k < 4; ++k) {
        const Block& src = blocks[k];
        if (clockwise) {
            const Block& dst = blocks[(k + 1) % 4];
            turnClockwise(scratch + k * tileSize, src.rows, src.cols,
                          frame + std::size_t(dst.row) * side + dst.col, side);
        } else {
            const Block& dst = blocks[(k + 3) % 4];
            turnCounterClockwise(scratch + k * tileSize, src.rows, src.cols,
                                 frame + std::size_t(dst.row) * side + dst.col, side);
        }
    }
}

VELA_TARGET_CLONES void reverseSpan(uint16_t* __restrict lo, uint16_t* __restrict hiEnd,
                                    std::size_t n)
{
    // Swaps lo[i] with hiEnd[-1 - i]; the two spans do not overlap.
    for (std::size_t i = 0; i < n; ++i) {
        uint16_t t = lo[i];
        lo[i] = hiEnd[-1 - std::ptrdiff_t(i)];
        hiEnd[-1 - std::ptrdiff_t(i)] = t;
    }
}

} // namespace

void rotateReference(uint16_t* frame, int side, int code)
{
    if (code < 1 || code > 3 || side <= 1)
        return;
    const std::vector<uint16_t> old(frame, frame + std::size_t(side) * side);
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            int nr = r, nc = c;
            for (int turn = 0; turn < code; ++turn) { // one clockwise quarter turn
                int t = nr;
                nr = nc;
                nc = side - 1 - t;
            }
            frame[std::size_t(nr) * side + nc] = old[std::size_t(r) * side + c];
        }
}

void rotate(uint16_t* frame, int side, int code, int threads)
{
    if (code < 1 || code > 3 || side <= 1)
        return;
    const std::size_t pixels = std::size_t(side) * side;
    const int workers = workerCount(threads, pixels);
    if (code == 2) {
        // A half turn of a row-major square is the reversal of the pixel order.
        const std::size_t half = pixels / 2;
        forEachRange(half, chunkCount(half, kPixelsPerChunk, workers), workers,
                     [&](int, std::size_t lo, std::size_t hi) {
                         reverseSpan(frame + lo, frame + pixels - lo, hi - lo);
                     });
        return;
    }
    // The cycles start in rows 0 .. side/2 - 1 and columns 0 .. (side+1)/2 - 1;
    // for an odd side the centre column's upper half is included and the
    // centre pixel stays. One chunk is one row of tiles.
    const int quarterRows = side / 2, quarterCols = (side + 1) / 2;
    const int tileRows = (quarterRows + kTile - 1) / kTile;
    const bool clockwise = code == 1;
    forEachChunk(std::size_t(tileRows), workers, [&](int, std::size_t tileRow) {
        uint16_t scratch[4 * kTile * kTile];
        const int row = int(tileRow) * kTile;
        for (int col = 0; col < quarterCols; col += kTile) {
            const Block b{row, col, std::min(kTile, quarterRows - row),
                          std::min(kTile, quarterCols - col)};
            turnGroup(frame, side, b, clockwise, scratch);
        }
    });
}

} // namespace kernels
