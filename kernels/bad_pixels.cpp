// Bad pixel correction: reference and fast versions.
#include "kernels/bad_pixels.h"

#include <algorithm>
#include <cstddef>

#include "kernels/dispatch.h"
#include "kernels/parallel.h"

namespace kernels {
namespace {

// The value of a marked pixel: mean of the unmarked pixels of the smallest
// window that has any. A window of radius r whose inner window (radius r - 1)
// is all marked has its unmarked pixels on its outer ring only, so each
// radius reads just its ring. Returns the pixel's own value when none is found.
uint16_t replacement(const uint16_t* frame, const uint16_t* map, int width, int height, int x,
                     int y)
{
    for (int r = 1; r <= kBadPixelMaxRadius; ++r) {
        long long sum = 0;
        int count = 0;
        auto take = [&](int xx, int yy) {
            const std::size_t i = std::size_t(yy) * width + xx;
            if (map[i] == 0) {
                sum += frame[i];
                ++count;
            }
        };
        const int x0 = std::max(0, x - r), x1 = std::min(width - 1, x + r);
        if (y - r >= 0)
            for (int xx = x0; xx <= x1; ++xx)
                take(xx, y - r);
        if (y + r < height)
            for (int xx = x0; xx <= x1; ++xx)
                take(xx, y + r);
        for (int yy = std::max(0, y - r + 1); yy <= std::min(height - 1, y + r - 1); ++yy) {
            if (x - r >= 0)
                take(x - r, yy);
            if (x + r < width)
                take(x + r, yy);
        }
        if (count > 0)
            return uint16_t((sum + count / 2) / count);
    }
    return frame[std::size_t(y) * width + x];
}

// Index of the first non-zero value in map[from, to), or `to`. Written as a
// test of 32 values at a time, which the compiler turns into a few vector ORs:
// a map is almost all zeros, so this scan is most of the work.
VELA_TARGET_CLONES int nextMarked(const uint16_t* __restrict map, int from, int to)
{
    int x = from;
    for (; x + 32 <= to; x += 32) {
        unsigned any = 0;
        for (int k = 0; k < 32; ++k)
            any |= map[x + k];
        if (any)
            break;
    }
    for (; x < to; ++x)
        if (map[x])
            return x;
    return to;
}

// Marked pixels in the interior with at least one usable neighbour, which is
// nearly every marked pixel, take the 8-neighbour mean without bounds checks.
inline bool interiorNeighbourMean(const uint16_t* f, const uint16_t* m, int width, std::size_t i,
                                  uint16_t& out)
{
    const std::size_t up = i - width, down = i + width;
    const std::size_t idx[8] = {up - 1, up, up + 1, i - 1, i + 1, down - 1, down, down + 1};
    unsigned sum = 0, count = 0;
    for (std::size_t k : idx) {
        const unsigned usable = m[k] == 0;
        sum += usable * f[k];
        count += usable;
    }
    if (count == 0)
        return false;
    out = uint16_t((sum + count / 2) / count);
    return true;
}

void correctRows(uint16_t* frame, const uint16_t* map, int width, int height, int y0, int y1)
{
    for (int y = y0; y < y1; ++y) {
        const std::size_t row = std::size_t(y) * width;
        const bool interiorRow = y > 0 && y < height - 1;
        for (int x = nextMarked(map + row, 0, width); x < width;
             x = nextMarked(map + row, x + 1, width)) {
            const std::size_t i = row + x;
            uint16_t v;
            if (interiorRow && x > 0 && x < width - 1
                && interiorNeighbourMean(frame, map, width, i, v))
                frame[i] = v;
            else
                frame[i] = replacement(frame, map, width, height, x, y);
        }
    }
}

} // namespace

void badPixelCorrectionReference(uint16_t* frame, const uint16_t* map, int width, int height)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * width + x;
            if (map[i] != 0)
                frame[i] = replacement(frame, map, width, height, x, y);
        }
}

void badPixelCorrection(uint16_t* frame, const uint16_t* map, int width, int height, int threads)
{
    if (width <= 0 || height <= 0)
        return;
    // Safe to split: a chunk reads only unmarked pixels, which nobody writes.
    const int workers = workerCount(threads, std::size_t(width) * height);
    forEachRange(std::size_t(height), chunkCount(std::size_t(height), kRowsPerChunk, workers),
                 workers, [&](int, std::size_t y0, std::size_t y1) {
                     correctRows(frame, map, width, height, int(y0), int(y1));
                 });
}

} // namespace kernels
