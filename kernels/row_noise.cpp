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

// floor((256 v - o + 128) / 256) is v + floor((128 - o) / 256), since 256 v is
// a multiple of 256: one step, the same for the whole row, added or taken off
// with saturation in 16-bit lanes.
VELA_TARGET_CLONES void applyOffset(uint16_t* __restrict row, int width, int offset256)
{
    const int step = int(floorDiv(128LL - offset256, 256));
    if (step >= 0) {
        const uint16_t up = uint16_t(std::min(step, 65535)), limit = uint16_t(65535 - up);
        for (int x = 0; x < width; ++x)
            row[x] = uint16_t(std::min(row[x], limit) + up);
    } else {
        const uint16_t down = uint16_t(std::min(-step, 65535));
        for (int x = 0; x < width; ++x)
            row[x] = uint16_t(row[x] > down ? row[x] - down : 0);
    }
}

VELA_TARGET_CLONES void addRow(int* __restrict sums, const uint16_t* __restrict row, int width)
{
    for (int x = 0; x < width; ++x)
        sums[x] += int(row[x]);
}

// Moves the column sums one row down: the row entering the window in, the
// row leaving it out, in one pass. `next`, the row to enter after this one
// (or null), is asked for a cache line at a time as the pass goes: the
// hardware prefetcher stops at every 4 kB page, and a burst of requests for a
// whole row would hold up the loads of this one.
VELA_TARGET_CLONES void slideRows(int* __restrict sums, const uint16_t* __restrict in,
                                  const uint16_t* __restrict out, const uint16_t* next, int width)
{
    constexpr int kLine = 32; // values per cache line
    for (int first = 0; first < width; first += kLine) {
        if (next != nullptr)
            __builtin_prefetch(next + first);
        const int end = std::min(width, first + kLine);
        for (int x = first; x < end; ++x)
            sums[x] += int(in[x]) - int(out[x]);
    }
}

VELA_TARGET_CLONES void subtractRow(int* __restrict sums, const uint16_t* __restrict row, int width)
{
    for (int x = 0; x < width; ++x)
        sums[x] -= int(row[x]);
}

// Histogram bin of D(x): D in [-2 span, 2 span) goes to bins 1 .. 4 span;
// anything beyond (structure, not row noise) to the sinks 0 and 4 span + 1,
// which no median window includes. span = c * kRowNoiseMaxOffset, so every
// bin fits 16 bits.
VELA_TARGET_CLONES void rowBins(uint16_t* __restrict bins, const uint16_t* __restrict row,
                                const int* __restrict sums, int width, int c)
{
    const int span = c * kRowNoiseMaxOffset;
    for (int x = 0; x < width; ++x) {
        const int d = c * int(row[x]) - sums[x];
        bins[x] = uint16_t(std::min(std::max(d, -2 * span - 1), 2 * span) + 2 * span + 1);
    }
}

// Bins are summed in blocks of this many, so that a median is found by
// walking a few dozen block counts rather than every bin.
constexpr int kBlock = 16;

int binCountFor(int c)
{
    return 4 * c * kRowNoiseMaxOffset + 2;
}

// Working storage of one worker, sized for the widest window.
struct RowScratch {
    std::vector<int> sums;
    std::vector<uint16_t> bins;
    std::vector<uint32_t> copies; // four histograms, filled in turn
    std::vector<uint32_t> counts; // their sum, per bin
    std::vector<uint32_t> blocks; // the counts summed per kBlock bins

    // Room for rows of `width` and reach n, so that nothing allocates later.
    void reserve(int width, int n)
    {
        const std::size_t padded =
            std::size_t(binCountFor(2 * n + 1) + kBlock - 1) / kBlock * kBlock;
        sums.resize(std::size_t(width));
        bins.resize(std::size_t(width));
        copies.assign(4 * padded, 0);
        counts.resize(padded);
        blocks.resize(padded / kBlock);
    }
};

// counts[b] = the four histograms' sum for bin b, and the histograms are
// cleared for the next row in the same pass; blocks[k] = the counts of bins
// k kBlock .. (k + 1) kBlock - 1.
VELA_TARGET_CLONES void mergeHistograms(uint32_t* __restrict h, uint32_t* __restrict counts,
                                        uint32_t* __restrict blocks, int padded)
{
    for (int b = 0; b < padded; ++b) {
        counts[b] = h[b] + h[padded + b] + h[2 * padded + b] + h[3 * padded + b];
        h[b] = h[padded + b] = h[2 * padded + b] = h[3 * padded + b] = 0;
    }
    for (int k = 0; k < padded / kBlock; ++k) {
        uint32_t sum = 0;
        for (int b = 0; b < kBlock; ++b)
            sum += counts[k * kBlock + b];
        blocks[k] = sum;
    }
}

// Counts the bins of one row. Four histograms filled in turn keep consecutive
// increments of the same bin (noise piles up in a few bins, a flat image in
// one) from waiting on each other. They start cleared (RowScratch::reserve)
// and are left cleared.
void countBins(RowScratch& s, int width, int binCount)
{
    const std::size_t padded = std::size_t(binCount + kBlock - 1) / kBlock * kBlock;
    uint32_t* h = s.copies.data();
    const uint16_t* bins = s.bins.data();
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        ++h[bins[x]];
        ++h[padded + bins[x + 1]];
        ++h[2 * padded + bins[x + 2]];
        ++h[3 * padded + bins[x + 3]];
    }
    for (; x < width; ++x)
        ++h[bins[x]];
    mergeHistograms(h, s.counts.data(), s.blocks.data(), int(padded));
}

// The number of values in bins [lo, hi).
uint32_t countIn(const RowScratch& s, int lo, int hi)
{
    uint32_t n = 0;
    int b = lo;
    for (; b < hi && b % kBlock != 0; ++b)
        n += s.counts[std::size_t(b)];
    for (; b + kBlock <= hi; b += kBlock)
        n += s.blocks[std::size_t(b / kBlock)];
    for (; b < hi; ++b)
        n += s.counts[std::size_t(b)];
    return n;
}

// Lower median of the values in bins [lo, hi): the first bin at which the
// running count from lo reaches (N + 1) / 2 of the N values there; -1 if N is 0.
int windowMedianBin(const RowScratch& s, int lo, int hi)
{
    const uint32_t n = countIn(s, lo, hi);
    if (n == 0)
        return -1;
    const uint32_t reach = (n + 1) / 2;
    uint32_t running = 0;
    int b = lo;
    for (; b % kBlock != 0; ++b) {
        running += s.counts[std::size_t(b)];
        if (running >= reach)
            return b;
    }
    // Whole blocks that stay short of the reach, then bin by bin.
    while (running + s.blocks[std::size_t(b / kBlock)] < reach) {
        running += s.blocks[std::size_t(b / kBlock)];
        b += kBlock;
    }
    for (;; ++b) {
        running += s.counts[std::size_t(b)];
        if (running >= reach)
            return b;
    }
}

// Rows [y0, y1) of one chunk, in a single pass. Each row's offset is measured
// from a running column sum over its window. A row that has left every window
// still to be measured is corrected at once, while it is in cache, unless a
// neighbouring chunk still reads it (the n rows at each end of the chunk):
// those are left for correctEdgeRows, once every chunk has measured.
void correctChunk(uint16_t* frame, int width, int height, int n, int y0, int y1, int* offsets,
                  RowScratch& s)
{
    auto row = [&](int y) { return frame + std::size_t(y) * width; };
    auto correct = [&](int y) {
        if (offsets[y] != 0)
            applyOffset(row(y), width, offsets[y]);
    };
    std::fill(s.sums.begin(), s.sums.end(), 0);
    int lo = std::max(0, y0 - n), hi = std::min(height - 1, y0 + n); // window of row y0
    for (int k = lo; k <= hi; ++k)
        addRow(s.sums.data(), row(k), width);
    for (int y = y0; y < y1; ++y) {
        if (y > y0) { // slide the window from row y - 1 to row y
            const bool leaves = y - n - 1 >= 0, enters = y + n <= height - 1;
            if (leaves && enters)
                slideRows(s.sums.data(), row(y + n), row(y - n - 1),
                          y + n + 1 < height ? row(y + n + 1) : nullptr, width);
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
        countBins(s, width, binCountFor(c));
        offsets[y] = 0;
        const int first = windowMedianBin(s, zero - span, zero + span);
        if (first >= 0)
            offsets[y] = offsetFromMedian(windowMedianBin(s, first - span, first + span) - zero, c);
        if (y - n - 1 >= y0 + n)
            correct(y - n - 1);
    }
    if (y1 - n - 1 >= y0 + n)
        correct(y1 - n - 1);
}

void correctEdgeRows(uint16_t* frame, int width, int n, int y0, int y1, const int* offsets)
{
    for (int y = y0; y < y1; ++y)
        if ((y < y0 + n || y >= y1 - n) && offsets[y] != 0)
            applyOffset(frame + std::size_t(y) * width, width, offsets[y]);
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
    // Chunks of several reaches, so that most rows are corrected in the first pass.
    const std::size_t chunks = chunkCount(
        std::size_t(height), std::max<std::size_t>(kRowsPerChunk, 8 * std::size_t(n)), workers);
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
    // Every offset is measured on the frame as it was: the rows that a
    // neighbouring chunk reads are corrected only after all chunks are done.
    forEachRange(std::size_t(height), chunks, workers,
                 [&](int worker, std::size_t y0, std::size_t y1) {
                     correctChunk(frame, width, height, n, int(y0), int(y1), offsets.data(),
                                  scratch[std::size_t(worker)]);
                 });
    forEachRange(std::size_t(height), chunks, workers, [&](int, std::size_t y0, std::size_t y1) {
        correctEdgeRows(frame, width, n, int(y0), int(y1), offsets.data());
    });
    return true;
}

} // namespace kernels
