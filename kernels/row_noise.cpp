// Row noise suppression: reference and fast versions.
#include "kernels/row_noise.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <new>
#include <vector>

#include "kernels/dispatch.h"
#include "kernels/doubling.h"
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

// applyOffset, then each value v becomes min(2 v, kDoubledMax): the doubling
// (kernels/doubling.h) of the row done while it is in cache.
VELA_TARGET_CLONES void applyOffsetAndDouble(uint16_t* __restrict row, int width, int offset256)
{
    const int step = int(floorDiv(128LL - offset256, 256));
    if (step >= 0) {
        const uint16_t up = uint16_t(std::min(step, 65535)), limit = uint16_t(65535 - up);
        for (int x = 0; x < width; ++x)
            row[x] = doubledValue(unsigned(std::min(row[x], limit) + up));
    } else {
        const uint16_t down = uint16_t(std::min(-step, 65535));
        for (int x = 0; x < width; ++x)
            row[x] = doubledValue(unsigned(row[x] > down ? row[x] - down : 0));
    }
}

// Row y's correction: its offset taken off, and with `doubled` the row
// doubled too (which every row needs, whatever its offset).
void correctRow(uint16_t* row, int width, int offset256, bool doubled)
{
    if (doubled)
        applyOffsetAndDouble(row, width, offset256);
    else if (offset256 != 0)
        applyOffset(row, width, offset256);
}

VELA_TARGET_CLONES void addRow(int* __restrict sums, const uint16_t* __restrict row, int width)
{
    for (int x = 0; x < width; ++x)
        sums[x] += int(row[x]);
}

// Moves the column sums one row down, the row entering the window in and the
// row leaving it out (a row of zeros where none does), and bins the row it
// now centres on: D(x) in [-2 span, 2 span) goes to bins 1 .. 4 span,
// anything beyond (structure, not row noise) to the sinks 0 and 4 span + 1,
// which no median window includes (span = c * kRowNoiseMaxOffset, so every
// bin fits 16 bits). `next`, the row to enter after this one (or null), is
// asked for a cache line at a time as the pass goes: the hardware prefetcher
// stops at every 4 kB page, and a burst of requests for a whole row would
// hold up the loads of this one.
VELA_TARGET_CLONES void slideAndBin(int* __restrict sums, const uint16_t* __restrict in,
                                    const uint16_t* __restrict out, const uint16_t* next,
                                    const uint16_t* __restrict row, uint16_t* __restrict bins,
                                    int width, int c)
{
    constexpr int kLine = 32; // values per cache line
    const int span = c * kRowNoiseMaxOffset;
    for (int first = 0; first < width; first += kLine) {
        if (next != nullptr)
            __builtin_prefetch(next + first);
        const int end = std::min(width, first + kLine);
        for (int x = first; x < end; ++x) {
            const int sum = sums[x] + int(in[x]) - int(out[x]);
            sums[x] = sum;
            const int d = c * int(row[x]) - sum;
            bins[x] = uint16_t(std::min(std::max(d, -2 * span - 1), 2 * span) + 2 * span + 1);
        }
    }
}

// Bins are summed in blocks of this many, so that a median is found by
// walking a few dozen block counts rather than every bin.
constexpr int kBlock = 16;

int binCountFor(int c)
{
    return 4 * c * kRowNoiseMaxOffset + 2;
}

// blocks[k] = the count of bins k kBlock .. (k + 1) kBlock - 1 over the four
// histograms of `stride` bins each.
VELA_TARGET_CLONES void sumBlocks(const uint32_t* __restrict h, uint32_t* __restrict blocks,
                                  int stride)
{
    for (int k = 0; k < stride / kBlock; ++k) {
        uint32_t sum = 0;
        for (int b = k * kBlock; b < (k + 1) * kBlock; ++b)
            sum += h[b] + h[stride + b] + h[2 * stride + b] + h[3 * stride + b];
        blocks[k] = sum;
    }
}

// The histogram of one row's bins. Four histograms filled in turn keep
// consecutive increments of the same bin (noise piles up in a few bins, a flat
// image in one) from waiting on each other. Only their block counts are
// summed; a bin's own count is summed when a median walk reaches it.
class RowHistogram {
public:
    // Room for reach n, so that nothing allocates later.
    void reserve(int n)
    {
        const std::size_t widest = padded(binCountFor(2 * n + 1));
        m_copies.assign(4 * widest, 0);
        m_blocks.resize(widest / kBlock);
    }

    // Counts the bins of a row, of binCount bins. Must be cleared before the next.
    void count(const uint16_t* bins, int width, int binCount)
    {
        m_stride = padded(binCount);
        uint32_t* h = m_copies.data();
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            ++h[bins[x]];
            ++h[m_stride + bins[x + 1]];
            ++h[2 * m_stride + bins[x + 2]];
            ++h[3 * m_stride + bins[x + 3]];
        }
        for (; x < width; ++x)
            ++h[bins[x]];
        sumBlocks(h, m_blocks.data(), int(m_stride));
    }

    void clear() { std::fill_n(m_copies.begin(), 4 * m_stride, 0u); }

    // Lower median of the values in bins [lo, hi): the first bin at which the
    // running count from lo reaches (N + 1) / 2 of the N values there; -1 if
    // N is 0.
    int median(int lo, int hi) const
    {
        const uint32_t n = countIn(lo, hi);
        if (n == 0)
            return -1;
        const uint32_t reach = (n + 1) / 2;
        uint32_t running = 0;
        int b = lo;
        for (; b % kBlock != 0; ++b) {
            running += bin(b);
            if (running >= reach)
                return b;
        }
        // Whole blocks that stay short of the reach, then bin by bin.
        while (running + m_blocks[std::size_t(b / kBlock)] < reach) {
            running += m_blocks[std::size_t(b / kBlock)];
            b += kBlock;
        }
        for (;; ++b) {
            running += bin(b);
            if (running >= reach)
                return b;
        }
    }

private:
    static std::size_t padded(int binCount)
    {
        return std::size_t(binCount + kBlock - 1) / kBlock * kBlock;
    }

    uint32_t bin(int b) const
    {
        const uint32_t* h = m_copies.data() + b;
        return h[0] + h[m_stride] + h[2 * m_stride] + h[3 * m_stride];
    }

    // The number of values in bins [lo, hi).
    uint32_t countIn(int lo, int hi) const
    {
        uint32_t n = 0;
        int b = lo;
        for (; b < hi && b % kBlock != 0; ++b)
            n += bin(b);
        for (; b + kBlock <= hi; b += kBlock)
            n += m_blocks[std::size_t(b / kBlock)];
        for (; b < hi; ++b)
            n += bin(b);
        return n;
    }

    std::vector<uint32_t> m_copies; // four histograms of m_stride bins
    std::vector<uint32_t> m_blocks;
    std::size_t m_stride = 0;
};

// Working storage of one worker, sized for the widest window.
struct RowScratch {
    std::vector<int> sums;
    std::vector<uint16_t> bins;
    std::vector<uint16_t> zeros; // stands for a row outside the plane
    RowHistogram histogram;

    // Room for rows of `width` and reach n, so that nothing allocates later.
    void reserve(int width, int n)
    {
        sums.resize(std::size_t(width));
        bins.resize(std::size_t(width));
        zeros.assign(std::size_t(width), 0);
        histogram.reserve(n);
    }
};

// Rows [y0, y1) of one chunk, in a single pass. Each row's offset is measured
// from a running column sum over its window. A row that has left every window
// still to be measured is corrected at once, while it is in cache, unless a
// neighbouring chunk still reads it (the n rows at each end of the chunk):
// those are left for correctEdgeRows, once every chunk has measured.
void correctChunk(uint16_t* frame, int width, int height, int n, int y0, int y1, int* offsets,
                  bool doubled, RowScratch& s)
{
    auto row = [&](int y) { return frame + std::size_t(y) * width; };
    auto correct = [&](int y) { correctRow(row(y), width, offsets[y], doubled); };
    std::fill(s.sums.begin(), s.sums.end(), 0);
    for (int k = std::max(0, y0 - n); k <= std::min(height - 1, y0 + n); ++k)
        addRow(s.sums.data(), row(k), width); // the window of row y0
    const uint16_t* zeros = s.zeros.data();
    for (int y = y0; y < y1; ++y) {
        // Slide the window from row y - 1 to row y (the first row's is summed already).
        const bool slides = y > y0;
        const uint16_t* in = slides && y + n <= height - 1 ? row(y + n) : zeros;
        const uint16_t* out = slides && y - n - 1 >= 0 ? row(y - n - 1) : zeros;
        const int lo = std::max(0, y - n), hi = std::min(height - 1, y + n);
        const int c = hi - lo + 1, span = c * kRowNoiseMaxOffset,
                  zero = 2 * span + 1; // bin of D = 0
        slideAndBin(s.sums.data(), in, out, y + n + 1 < height ? row(y + n + 1) : nullptr, row(y),
                    s.bins.data(), width, c);
        s.histogram.count(s.bins.data(), width, binCountFor(c));
        offsets[y] = 0;
        const int first = s.histogram.median(zero - span, zero + span);
        if (first >= 0)
            offsets[y] = offsetFromMedian(s.histogram.median(first - span, first + span) - zero, c);
        s.histogram.clear();
        if (y - n - 1 >= y0 + n)
            correct(y - n - 1);
    }
    if (y1 - n - 1 >= y0 + n)
        correct(y1 - n - 1);
}

void correctEdgeRows(uint16_t* frame, int width, int n, int y0, int y1, const int* offsets,
                     bool doubled)
{
    for (int y = y0; y < y1; ++y)
        if (y < y0 + n || y >= y1 - n)
            correctRow(frame + std::size_t(y) * width, width, offsets[y], doubled);
}

// rowNoiseSuppression, and with `doubled` every row doubled as it is corrected.
bool suppressRowNoise(uint16_t* frame, int width, int height, int n, int threads, bool doubled)
{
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
                                  doubled, scratch[std::size_t(worker)]);
                 });
    forEachRange(std::size_t(height), chunks, workers, [&](int, std::size_t y0, std::size_t y1) {
        correctEdgeRows(frame, width, n, int(y0), int(y1), offsets.data(), doubled);
    });
    return true;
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
    return suppressRowNoise(frame, width, height, n, threads, false);
}

bool rowNoiseSuppressionThenDoubling(uint16_t* frame, int width, int height, int n, int threads)
{
    n = std::min(n, kRowNoiseMaxReach);
    if (n > 0 && height >= 2 && width > 0
        && suppressRowNoise(frame, width, height, n, threads, true))
        return true;
    // Nothing to suppress, or no storage to do it with: the doubling alone.
    if (width > 0 && height > 0)
        doubleValues(frame, std::size_t(width) * std::size_t(height), threads);
    return n <= 0 || height < 2 || width <= 0;
}

} // namespace kernels
