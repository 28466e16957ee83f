// Bad pixel detection: the plain reference and the fast path.
#include "kernels/bad_pixel_detection.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <new>
#include <vector>

#include "kernels/dispatch.h"
#include "kernels/median_filter.h"
#include "kernels/parallel.h"

namespace kernels {

namespace {

constexpr std::size_t kHistogramBins = 16384;

// The first bin at which the running count reaches half the pixels.
uint16_t medianOfHistogram(const uint32_t* histogram, std::size_t pixels)
{
    const uint64_t rank = pixels / 2;
    uint64_t total = 0;
    for (std::size_t k = 0; k < kHistogramBins; ++k) {
        total += histogram[k];
        if (total >= rank)
            return uint16_t(k);
    }
    return kMedianClamp; // not reached: every pixel was counted
}

bool isSeamRow(const BadPixelLayout& layout, int row)
{
    return layout.seamPitch > 0 && row > 0 && row % layout.seamPitch == 0;
}

// The dark bounds, as signed integers: a darkLow above the median gives a
// negative lower bound, below every value.
struct DarkBounds {
    int64_t low, high;
};

DarkBounds darkBounds(uint16_t darkMedian, const BadPixelThresholds& t)
{
    return {int64_t(darkMedian) - int64_t(t.darkLow), int64_t(darkMedian) + int64_t(t.darkHigh)};
}

// The factors of the bright bounds: the median times these.
struct BrightFactors {
    double low, high;
};

BrightFactors brightFactors(const BadPixelThresholds& t)
{
    return {1.0 - double(t.brightLow) / 100.0, 1.0 + double(t.brightHigh) / 100.0};
}

} // namespace

uint16_t clampedMedianReference(const uint16_t* plane, std::size_t pixels)
{
    std::vector<uint32_t> histogram(kHistogramBins, 0);
    for (std::size_t i = 0; i < pixels; ++i)
        ++histogram[std::min(plane[i], kMedianClamp)];
    return medianOfHistogram(histogram.data(), pixels);
}

void detectBadPixelsReference(const uint16_t* bright, const uint16_t* dark, uint16_t* map,
                              const BadPixelLayout& layout, const BadPixelThresholds& thresholds)
{
    const int width = layout.width, height = layout.height;
    assert(width > 0 && height > 0);
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    std::fill(map, map + pixels, uint16_t(0));
    const int brightMedian = clampedMedianReference(bright, pixels);
    const DarkBounds darkBound = darkBounds(clampedMedianReference(dark, pixels), thresholds);
    const BrightFactors factor = brightFactors(thresholds);

    for (std::size_t i = 0; i < pixels; ++i) {
        const int r = int(i / std::size_t(width));
        const int c = int(i % std::size_t(width));
        if (dark[i] < darkBound.low || dark[i] > darkBound.high)
            map[i] = 1;
        if (isSeamRow(layout, r))
            map[i] = 1;
        if (r < 1 || r > height - 2 || c < 1 || c > width - 2)
            continue;
        uint16_t window[9];
        int n = 0;
        for (int wr = r - 1; wr <= r + 1; ++wr)
            for (int wc = c - 1; wc <= c + 1; ++wc)
                window[n++] = bright[std::size_t(wr) * std::size_t(width) + std::size_t(wc)];
        for (int k = 1; k < 9; ++k) {
            const uint16_t value = window[k];
            int j = k - 1;
            while (j >= 0 && window[j] > value) {
                window[j + 1] = window[j];
                --j;
            }
            window[j + 1] = value;
        }
        const bool interior = r >= layout.interiorFirst && r <= layout.interiorLast
            && c >= layout.interiorFirst && c <= layout.interiorLast;
        const double median = interior ? double(window[4]) : double(brightMedian);
        const double value = bright[i];
        if (value < median * factor.low || value > median * factor.high)
            map[i] = 1;
    }
}

namespace {

// Histograms of both frames, two per frame so that a flat frame, where one
// counter takes every value, does not wait on its own last increment.
struct Histograms {
    std::array<std::vector<uint32_t>, 4> counts; // bright even, bright odd, dark even, dark odd
};

void countValues(const uint16_t* __restrict bright, const uint16_t* __restrict dark,
                 std::size_t begin, std::size_t end, Histograms& h)
{
    uint32_t* b0 = h.counts[0].data();
    uint32_t* b1 = h.counts[1].data();
    uint32_t* d0 = h.counts[2].data();
    uint32_t* d1 = h.counts[3].data();
    std::size_t i = begin;
    for (; i + 2 <= end; i += 2) {
        ++b0[std::min(bright[i], kMedianClamp)];
        ++d0[std::min(dark[i], kMedianClamp)];
        ++b1[std::min(bright[i + 1], kMedianClamp)];
        ++d1[std::min(dark[i + 1], kMedianClamp)];
    }
    if (i < end) {
        ++b0[std::min(bright[i], kMedianClamp)];
        ++d0[std::min(dark[i], kMedianClamp)];
    }
}

// What every row of the map is tested against.
struct RowTests {
    uint16_t darkBelow; // a dark value below this is marked (0: none)
    uint16_t darkAbove; // a dark value above this is marked (65535: none)
    BrightFactors factor;
};

// Marks columns [first, last) of one row: the dark test, and the bright test
// against the medians in `median`. The bright test in double precision, as
// the reference does; the loop vectorises (four doubles a step with AVX2).
VELA_TARGET_CLONES
void markRow(const uint16_t* __restrict bright, const uint16_t* __restrict dark,
             const uint16_t* __restrict median, uint16_t* __restrict out, int first, int last,
             RowTests tests)
{
    const double lowFactor = tests.factor.low, highFactor = tests.factor.high;
    const uint16_t darkBelow = tests.darkBelow, darkAbove = tests.darkAbove;
    for (int x = first; x < last; ++x) {
        const double value = bright[x], m = median[x];
        const bool brightBad = (value < m * lowFactor) | (value > m * highFactor);
        const bool darkBad = (dark[x] < darkBelow) | (dark[x] > darkAbove);
        out[x] = uint16_t(brightBad | darkBad);
    }
}

// The dark test alone, for the rows and columns outside the bright test.
VELA_TARGET_CLONES
void markDark(const uint16_t* __restrict dark, uint16_t* __restrict out, int first, int last,
              RowTests tests)
{
    const uint16_t darkBelow = tests.darkBelow, darkAbove = tests.darkAbove;
    for (int x = first; x < last; ++x)
        out[x] = uint16_t((dark[x] < darkBelow) | (dark[x] > darkAbove));
}

struct Job {
    const uint16_t* bright;
    const uint16_t* dark;
    uint16_t* map;
    BadPixelLayout layout;
    RowTests tests;
    uint16_t brightMedian;
};

// Rows [first, last) of the map; `median` is one row of scratch.
void markRows(const Job& job, int first, int last, uint16_t* median)
{
    const BadPixelLayout& l = job.layout;
    const std::size_t w = std::size_t(l.width);
    // Interior columns, within the bright test's columns 1 .. width - 2.
    const int interiorFirst = std::max(l.interiorFirst, 1);
    const int interiorLast = std::min(l.interiorLast, l.width - 2);
    for (int y = first; y < last; ++y) {
        uint16_t* out = job.map + std::size_t(y) * w;
        const uint16_t* dark = job.dark + std::size_t(y) * w;
        const uint16_t* bright = job.bright + std::size_t(y) * w;
        if (isSeamRow(l, y)) {
            std::fill(out, out + w, uint16_t(1));
            continue;
        }
        if (y < 1 || y > l.height - 2 || l.width < 3) {
            markDark(dark, out, 0, l.width, job.tests);
            continue;
        }
        std::fill(median + 1, median + w - 1, job.brightMedian);
        if (y >= l.interiorFirst && y <= l.interiorLast && interiorFirst <= interiorLast) {
            // The window medians of columns interiorFirst .. interiorLast: the
            // row kernel computes columns 1 .. n - 2 of an n-column stretch.
            const std::size_t left = std::size_t(interiorFirst - 1);
            median3x3Row(bright - w + left, bright + left, bright + w + left, median + left,
                         interiorLast - interiorFirst + 3);
        }
        markRow(bright, dark, median, out, 1, l.width - 1, job.tests);
        markDark(dark, out, 0, 1, job.tests);
        markDark(dark, out, l.width - 1, l.width, job.tests);
    }
}

} // namespace

bool detectBadPixels(const uint16_t* bright, const uint16_t* dark, uint16_t* map,
                     const BadPixelLayout& layout, const BadPixelThresholds& thresholds,
                     int threads)
{
    assert(layout.width > 0 && layout.height > 0);
    const std::size_t w = std::size_t(layout.width);
    const std::size_t pixels = w * std::size_t(layout.height);
    const int workers = workerCount(threads, pixels);
    std::vector<Histograms> histograms(static_cast<std::size_t>(workers));
    std::vector<std::vector<uint16_t>> medianRows(static_cast<std::size_t>(workers));
    try {
        for (Histograms& h : histograms)
            for (auto& counts : h.counts)
                counts.assign(kHistogramBins, 0);
        for (auto& row : medianRows)
            row.resize(w);
    } catch (const std::bad_alloc&) {
        return false;
    }

    forEachRange(pixels, chunkCount(pixels, kPixelsPerChunk, workers), workers,
                 [&](int worker, std::size_t begin, std::size_t end) {
                     countValues(bright, dark, begin, end, histograms[std::size_t(worker)]);
                 });
    std::array<uint32_t, kHistogramBins> brightCounts{}, darkCounts{};
    for (const Histograms& h : histograms)
        for (std::size_t k = 0; k < kHistogramBins; ++k) {
            brightCounts[k] += h.counts[0][k] + h.counts[1][k];
            darkCounts[k] += h.counts[2][k] + h.counts[3][k];
        }
    const uint16_t brightMedian = medianOfHistogram(brightCounts.data(), pixels);
    const DarkBounds bounds = darkBounds(medianOfHistogram(darkCounts.data(), pixels), thresholds);

    // Within a row of 16-bit values the bounds become 16-bit ones: a bound
    // beyond the range of the values marks nothing.
    const RowTests tests{uint16_t(std::clamp<int64_t>(bounds.low, 0, 65535)),
                         uint16_t(std::clamp<int64_t>(bounds.high, 0, 65535)),
                         brightFactors(thresholds)};
    const Job job{bright, dark, map, layout, tests, brightMedian};
    const std::size_t rows = std::size_t(layout.height);
    forEachRange(rows, chunkCount(rows, kRowsPerChunk, workers), workers,
                 [&](int worker, std::size_t begin, std::size_t end) {
                     markRows(job, int(begin), int(end), medianRows[std::size_t(worker)].data());
                 });
    return true;
}

} // namespace kernels
