// Row noise suppression: reference and fast versions.
#include "kernels/row_noise.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <new>
#include <vector>

#include "kernels/dispatch.h"
#include "kernels/parallel.h"

namespace kernels {
namespace {

long long floorDiv(long long a, long long b)
{
    assert(b > 0);
    long long q = a / b;
    if ((a % b) != 0 && a < 0)
        --q;
    return q;
}

// Offset in 1/256 DN from the lower median of D and the row count c.
int offsetFromMedian(int median, int c)
{
    return int(floorDiv(2LL * 256 * median + c, 2LL * c));
}

VELA_TARGET_CLONES void applyOffset(uint16_t* __restrict row, int width, int offset256)
{
    for (int x = 0; x < width; ++x) {
        int v = (int(row[x]) * 256 - offset256 + 128) >> 8; // arithmetic shift: floor
        row[x] = uint16_t(std::min(std::max(v, 0), 65535));
    }
}

VELA_TARGET_CLONES void addRow(int* __restrict sums, const uint16_t* __restrict row, int width)
{
    for (int x = 0; x < width; ++x)
        sums[x] += int(row[x]);
}

// Moves the column sums one row down: the row entering the window in, the
// row leaving it out, in one pass.
VELA_TARGET_CLONES void slideRows(int* __restrict sums, const uint16_t* __restrict in,
                                  const uint16_t* __restrict out, int width)
{
    for (int x = 0; x < width; ++x)
        sums[x] += int(in[x]) - int(out[x]);
}

VELA_TARGET_CLONES void subtractRow(int* __restrict sums, const uint16_t* __restrict row, int width)
{
    for (int x = 0; x < width; ++x)
        sums[x] -= int(row[x]);
}

// Histogram bin of D(x): D in [-2 span, 2 span) goes to bins 1 .. 4 span;
// anything beyond (structure, not row noise) to the sinks 0 and 4 span + 1,
// which no median window includes. span = c * kRowNoiseMaxOffset.
VELA_TARGET_CLONES void rowBins(int* __restrict bins, const uint16_t* __restrict row,
                                const int* __restrict sums, int width, int c)
{
    const int span = c * kRowNoiseMaxOffset;
    for (int x = 0; x < width; ++x) {
        const int d = c * int(row[x]) - sums[x];
        bins[x] = std::min(std::max(d, -2 * span - 1), 2 * span) + 2 * span + 1;
    }
}

struct RowScratch {
    std::vector<int> sums, bins;
    std::vector<uint32_t> copies; // four histograms, filled in turn
    std::vector<uint32_t> counts; // their sum, as running counts

    // Room for rows of `width` and reach n, so that nothing allocates later.
    void reserve(int width, int n)
    {
        const std::size_t binCount = 4 * std::size_t(2 * n + 1) * kRowNoiseMaxOffset + 2;
        sums.resize(std::size_t(width));
        bins.resize(std::size_t(width));
        copies.resize(4 * binCount);
        counts.resize(binCount + 1);
    }
};

// counts[b] becomes the number of values in bins below b (b = 0 .. binCount).
// Four histograms filled in turn keep consecutive increments of the same bin
// (noise piles up in a few bins) from waiting on each other.
void countBelow(RowScratch& s, int width, int binCount)
{
    std::fill_n(s.copies.begin(), 4 * std::size_t(binCount), 0);
    uint32_t* h = s.copies.data();
    const int* bins = s.bins.data();
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        ++h[bins[x]];
        ++h[binCount + bins[x + 1]];
        ++h[2 * binCount + bins[x + 2]];
        ++h[3 * binCount + bins[x + 3]];
    }
    for (; x < width; ++x)
        ++h[bins[x]];
    uint32_t* c = s.counts.data();
    for (int b = 0; b < binCount; ++b)
        c[b + 1] = h[b] + h[binCount + b] + h[2 * binCount + b] + h[3 * binCount + b];
    c[0] = 0;
    for (int b = 1; b <= binCount; ++b)
        c[b] += c[b - 1];
}

// Lower median of the values in bins [lo, hi): the first bin at which the
// running count reaches (N + 1) / 2 of the N values there; -1 if N is 0.
int windowMedianBin(const std::vector<uint32_t>& below, int lo, int hi)
{
    const uint32_t n = below[hi] - below[lo];
    if (n == 0)
        return -1;
    const uint32_t reach = below[lo] + (n + 1) / 2;
    // The first b with below[b + 1] >= reach.
    return int(std::lower_bound(below.begin() + lo + 1, below.begin() + hi + 1, reach)
               - below.begin())
        - 1;
}

// Offsets of rows [y0, y1), from a running column sum over each row's window.
void measureRows(const uint16_t* frame, int width, int height, int n, int y0, int y1, int* offsets,
                 RowScratch& s)
{
    std::fill(s.sums.begin(), s.sums.end(), 0);
    auto row = [&](int y) { return frame + std::size_t(y) * width; };
    int lo = std::max(0, y0 - n), hi = std::min(height - 1, y0 + n); // window of row y0
    for (int k = lo; k <= hi; ++k)
        addRow(s.sums.data(), row(k), width);
    for (int y = y0; y < y1; ++y) {
        if (y > y0) { // slide the window from row y - 1 to row y
            const bool leaves = y - n - 1 >= 0, enters = y + n <= height - 1;
            if (leaves && enters)
                slideRows(s.sums.data(), row(y + n), row(y - n - 1), width);
            else if (leaves)
                subtractRow(s.sums.data(), row(y - n - 1), width);
            else if (enters)
                addRow(s.sums.data(), row(y + n), width);
            lo = std::max(0, y - n);
            hi = std::min(height - 1, y + n);
        }
        const int c = hi - lo + 1, span = c * kRowNoiseMaxOffset,
                  zero = 2 * span + 1; // bin of D = 0
        rowBins(s.bins.data(), row(y), s.sums.data(), width, c);
        countBelow(s, width, 4 * span + 2);
        offsets[y] = 0;
        const int first = windowMedianBin(s.counts, zero - span, zero + span);
        if (first < 0)
            continue;
        const int second = windowMedianBin(s.counts, first - span, first + span);
        offsets[y] = offsetFromMedian(second - zero, c);
    }
}

} // namespace

// Lower median of the values of d in [lo, hi), or false if there are none.
static bool windowMedian(const std::vector<int>& d, int lo, int hi, int& median)
{
    std::vector<int> in;
    for (int v : d)
        if (v >= lo && v < hi)
            in.push_back(v);
    if (in.empty())
        return false;
    std::sort(in.begin(), in.end());
    median = in[(in.size() - 1) / 2];
    return true;
}

void rowNoiseSuppressionReference(uint16_t* frame, int width, int height, int n)
{
    n = std::min(n, kRowNoiseMaxReach);
    if (n <= 0 || height < 2 || width <= 0)
        return;
    const std::vector<uint16_t> old(frame, frame + std::size_t(width) * height);
    auto at = [&](int y, int x) { return int(old[std::size_t(y) * width + x]); };
    std::vector<int> d(width);
    for (int y = 0; y < height; ++y) {
        const int lo = std::max(0, y - n), hi = std::min(height - 1, y + n), c = hi - lo + 1;
        for (int x = 0; x < width; ++x) {
            int sum = 0;
            for (int k = lo; k <= hi; ++k)
                sum += at(k, x);
            d[x] = c * at(y, x) - sum;
        }
        const int span = c * kRowNoiseMaxOffset;
        int first, second;
        if (!windowMedian(d, -span, span, first))
            continue;
        windowMedian(d, first - span, first + span, second);
        const long long offset = offsetFromMedian(second, c);
        for (int x = 0; x < width; ++x) {
            long long v = floorDiv(256LL * at(y, x) - offset + 128, 256);
            frame[std::size_t(y) * width + x] = uint16_t(std::clamp<long long>(v, 0, 65535));
        }
    }
}

bool rowNoiseSuppression(uint16_t* frame, int width, int height, int n, int threads)
{
    n = std::min(n, kRowNoiseMaxReach);
    if (n <= 0 || height < 2 || width <= 0)
        return true;
    const int workers = workerCount(threads, std::size_t(width) * height);
    const std::size_t chunks = chunkCount(std::size_t(height), kRowsPerChunk, workers);
    // Two passes: every offset is measured on the untouched frame first; then
    // the offsets are applied. 12 kB of offsets, no copy of the frame.
    std::vector<int> offsets;
    std::vector<RowScratch> scratch;
    try {
        offsets.resize(std::size_t(height));
        scratch.resize(std::size_t(workers));
        for (RowScratch& s : scratch)
            s.reserve(width, n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    forEachRange(std::size_t(height), chunks, workers,
                 [&](int worker, std::size_t y0, std::size_t y1) {
                     measureRows(frame, width, height, n, int(y0), int(y1), offsets.data(),
                                 scratch[std::size_t(worker)]);
                 });
    forEachRange(std::size_t(height), chunks, workers, [&](int, std::size_t y0, std::size_t y1) {
        for (std::size_t y = y0; y < y1; ++y)
            if (offsets[y] != 0)
                applyOffset(frame + y * std::size_t(width), width, offsets[y]);
    });
    return true;
}

} // namespace kernels
