// Quarter turns of a square plane, in place: reference and fast versions.
//
// A quarter turn moves every pixel around a cycle of four positions. The fast
// version takes the frame's top-left quarter in tiles; each tile and the three
// tiles it turns into form one group, which is copied out row by row, turned
// in cache and written back row by row, so the frame is only ever walked
// along its rows. Within a tile, blocks of 8 x 8 are turned in registers
// (SSE2, which every x86-64 has), the rest pixel by pixel. Groups are
// disjoint, so they are shared among the threads.
#include "kernels/rotation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Eight rows of eight 16-bit values, transposed in registers: out[i][j] = in[j][i].
VELA_ALWAYS_INLINE void transpose8x8(__m128i r[8])
{
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}
#endif

// The largest multiple of 8 not above n: the part of a tile turned eight by
// eight in registers; the rest is turned pixel by pixel.
int wholeEights(int n)
{
#if defined(__SSE2__)
    return n / 8 * 8;
#else
    (void)n;
    return 0;
#endif
}

#if defined(__SSE2__)
// The first rows8 x cols8 of dst (multiples of 8) in blocks of 8 x 8 through
// registers: eight source rows loaded, transposed, stored as dst's rows.
// Clockwise, dst[r0 + i][c0 + j] = src[srcRows - 1 - c0 - j][r0 + i]: the
// rows loaded from column r0, stored in order. Counter-clockwise,
// dst[r0 + i][c0 + j] = src[c0 + j][srcCols - 8 - r0 + (7 - i)]: loaded
// from column srcCols - 8 - r0, stored in reverse order.
template <bool Clockwise>
VELA_ALWAYS_INLINE void turnEights(const uint16_t* __restrict src, int srcRows, int srcCols,
                                   uint16_t* __restrict dst, int dstStride, int rows8, int cols8)
{
    for (int r0 = 0; r0 < rows8; r0 += 8)
        for (int c0 = 0; c0 < cols8; c0 += 8) {
            const int column = Clockwise ? r0 : srcCols - 8 - r0;
            __m128i v[8];
            for (int j = 0; j < 8; ++j) {
                const int row = Clockwise ? srcRows - 1 - c0 - j : c0 + j;
                v[j] = _mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(src + std::size_t(row) * srcCols + column));
            }
            transpose8x8(v);
            for (int i = 0; i < 8; ++i)
                _mm_storeu_si128(
                    reinterpret_cast<__m128i*>(dst + std::size_t(r0 + i) * dstStride + c0),
                    v[Clockwise ? i : 7 - i]);
        }
}
#endif

// dst (rows = src.cols, cols = src.rows) = src turned clockwise:
// dst[r][c] = src[srcRows - 1 - c][r].
VELA_TARGET_CLONES void turnClockwise(const uint16_t* __restrict src, int srcRows, int srcCols,
                                      uint16_t* __restrict dst, int dstStride)
{
    const int rows8 = wholeEights(srcCols), cols8 = wholeEights(srcRows);
#if defined(__SSE2__)
    turnEights<true>(src, srcRows, srcCols, dst, dstStride, rows8, cols8);
#endif
    for (int r = 0; r < srcCols; ++r) {
        uint16_t* out = dst + std::size_t(r) * dstStride;
        for (int c = r < rows8 ? cols8 : 0; c < srcRows; ++c)
            out[c] = src[std::size_t(srcRows - 1 - c) * srcCols + r];
    }
}

// dst (rows = src.cols, cols = src.rows) = src turned counter-clockwise:
// dst[r][c] = src[c][srcCols - 1 - r].
VELA_TARGET_CLONES void turnCounterClockwise(const uint16_t* __restrict src, int srcRows,
                                             int srcCols, uint16_t* __restrict dst, int dstStride)
{
    const int rows8 = wholeEights(srcCols), cols8 = wholeEights(srcRows);
#if defined(__SSE2__)
    turnEights<false>(src, srcRows, srcCols, dst, dstStride, rows8, cols8);
#endif
    for (int r = 0; r < srcCols; ++r) {
        uint16_t* out = dst + std::size_t(r) * dstStride;
        for (int c = r < rows8 ? cols8 : 0; c < srcRows; ++c)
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
