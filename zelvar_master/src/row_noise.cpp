// row_noise.cpp - suppression of row (line) noise: the detector's read-out
// adds a small offset to whole rows, different from frame to frame, which
// shows as horizontal streaks. Each row's offset is measured against the rows
// around it and taken off.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

#include "kernels.h"
#include "parallel.h"

namespace zm {
namespace {

long long floorDiv(long long a, long long b) {
    assert(b > 0);
    long long q = a / b;
    if ((a % b) != 0 && a < 0) --q;
    return q;
}

// Offset in 1/256 DN from the lower median of D and the row count c.
int offsetFromMedian(int median, int c) { return int(floorDiv(2LL * 256 * median + c, 2LL * c)); }

ZM_DISPATCH void applyOffset(uint16_t* __restrict row, int width, int offset256) {
    for (int x = 0; x < width; ++x) {
        int v = (int(row[x]) * 256 - offset256 + 128) >> 8;  // arithmetic shift: floor
        row[x] = uint16_t(std::min(std::max(v, 0), 65535));
    }
}

ZM_DISPATCH void addRow(int* __restrict sums, const uint16_t* __restrict row, int width, int sign) {
    for (int x = 0; x < width; ++x) sums[x] += sign * int(row[x]);
}

// D(x), clamped and shifted to a histogram bin 0 .. 2 * c * kRowNoiseMaxOffset - 1.
ZM_DISPATCH void rowBins(int* __restrict bins, const uint16_t* __restrict row, const int* __restrict sums,
                         int width, int c) {
    const int span = c * kRowNoiseMaxOffset;
    for (int x = 0; x < width; ++x) {
        const int d = c * int(row[x]) - sums[x];
        bins[x] = std::min(std::max(d, -span), span - 1) + span;
    }
}

struct RowScratch {
    std::vector<int> sums, bins;
    std::vector<uint32_t> histogram;  // four interleaved copies, see medianBin
};

// Lower median of the bins: the first bin at which the running count reaches
// (width + 1) / 2. Four histograms filled in turn keep consecutive increments
// of the same bin (noise piles up in a few bins) from waiting on each other.
int medianBin(RowScratch& s, int width, int binCount) {
    s.histogram.assign(4 * std::size_t(binCount), 0);
    uint32_t* h = s.histogram.data();
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        ++h[s.bins[x]];
        ++h[binCount + s.bins[x + 1]];
        ++h[2 * binCount + s.bins[x + 2]];
        ++h[3 * binCount + s.bins[x + 3]];
    }
    for (; x < width; ++x) ++h[s.bins[x]];
    const uint32_t target = uint32_t(width + 1) / 2;
    uint32_t running = 0;
    for (int b = 0; b < binCount; ++b) {
        running += h[b] + h[binCount + b] + h[2 * binCount + b] + h[3 * binCount + b];
        if (running >= target) return b;
    }
    return binCount - 1;
}

// Offsets of rows [y0, y1), from a running column sum over each row's window.
void measureRows(const uint16_t* frame, int width, int height, int n, int y0, int y1, int* offsets) {
    RowScratch s;
    s.sums.assign(width, 0);
    s.bins.resize(width);
    int lo = std::max(0, y0 - n), hi = std::min(height - 1, y0 + n);  // window of row y0
    for (int k = lo; k <= hi; ++k) addRow(s.sums.data(), frame + std::size_t(k) * width, width, 1);
    for (int y = y0; y < y1; ++y) {
        if (y > y0) {  // slide the window from row y - 1 to row y
            if (y - n - 1 >= 0) addRow(s.sums.data(), frame + std::size_t(y - n - 1) * width, width, -1);
            if (y + n <= height - 1) addRow(s.sums.data(), frame + std::size_t(y + n) * width, width, 1);
            lo = std::max(0, y - n);
            hi = std::min(height - 1, y + n);
        }
        const int c = hi - lo + 1;
        rowBins(s.bins.data(), frame + std::size_t(y) * width, s.sums.data(), width, c);
        const int median = medianBin(s, width, 2 * c * kRowNoiseMaxOffset) - c * kRowNoiseMaxOffset;
        offsets[y] = offsetFromMedian(median, c);
    }
}

}  // namespace

void rowNoiseSuppressionReference(uint16_t* frame, int width, int height, int n) {
    n = std::min(n, kRowNoiseMaxReach);
    if (n <= 0 || height < 2 || width <= 0) return;
    const std::vector<uint16_t> old(frame, frame + std::size_t(width) * height);
    auto at = [&](int y, int x) { return int(old[std::size_t(y) * width + x]); };
    std::vector<int> d(width);
    for (int y = 0; y < height; ++y) {
        const int lo = std::max(0, y - n), hi = std::min(height - 1, y + n), c = hi - lo + 1;
        for (int x = 0; x < width; ++x) {
            int sum = 0;
            for (int k = lo; k <= hi; ++k) sum += at(k, x);
            d[x] = std::clamp(c * at(y, x) - sum, -c * kRowNoiseMaxOffset, c * kRowNoiseMaxOffset - 1);
        }
        std::sort(d.begin(), d.end());
        const long long offset = offsetFromMedian(d[(width - 1) / 2], c);
        for (int x = 0; x < width; ++x) {
            long long v = floorDiv(256LL * at(y, x) - offset + 128, 256);
            frame[std::size_t(y) * width + x] = uint16_t(std::clamp<long long>(v, 0, 65535));
        }
    }
}

void rowNoiseSuppression(uint16_t* frame, int width, int height, int n, int threads) {
    n = std::min(n, kRowNoiseMaxReach);
    if (n <= 0 || height < 2 || width <= 0) return;
    const int blocks = resolveThreads(threads, std::size_t(width) * height);
    // Two passes: every offset is measured on the untouched frame first; then
    // the offsets are applied. 12 kB of offsets, no copy of the frame.
    std::vector<int> offsets(height);
    forEachBlock(height, blocks, [&](int, int y0, int y1) { measureRows(frame, width, height, n, y0, y1, offsets.data()); });
    forEachBlock(height, blocks, [&](int, int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            if (offsets[y] != 0) applyOffset(frame + std::size_t(y) * width, width, offsets[y]);
    });
}

}  // namespace zm
