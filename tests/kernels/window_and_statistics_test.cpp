// The viewer's kernels against worked examples: the grey window (width 1,
// both ends of the 16-bit range, inversion, clamping instead of wrapping),
// the fast grey table against the rule for every value, region statistics of
// planes with a known mean and deviation, and nearest-rank percentiles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "kernels/frame.h"
#include "kernels/histogram.h"
#include "kernels/region_statistics.h"
#include "kernels/windowed_view.h"

namespace {

using kernels::GreyWindow;

TEST(GreyWindow, WorkedExamples)
{
    const struct {
        const char* name;
        GreyWindow window;
        uint16_t value;
        uint8_t expected;
    } cases[] = {
        {"full range: 0 is black", {0, 65536, false}, 0, 0},
        {"full range: 65535 is white", {0, 65536, false}, 65535, 255},
        {"full range: 256 values a grey", {0, 65536, false}, 511, 1},
        {"width 1: low itself is black", {1000, 1, false}, 1000, 0},
        {"width 1: one above low is white", {1000, 1, false}, 1001, 255},
        {"width 1 at the top: 65535 is black", {65535, 1, false}, 65535, 0},
        {"below the window clamps to black", {5000, 256, false}, 0, 0},
        {"above the window clamps to white, never wraps", {0, 256, false}, 65535, 255},
        {"last value inside is 255", {0, 256, false}, 255, 255},
        // (0 + 300) x 256 / 1000 = 76.8
        {"window reaching below 0", {-300, 1000, false}, 0, 76},
        // (699 + 300) x 256 / 1000 = 255.7
        {"window reaching below 0, top", {-300, 1000, false}, 699, 255},
        {"inverted: 0 is white", {0, 65536, true}, 0, 255},
        {"inverted: 65535 is black", {0, 65536, true}, 65535, 0},
        {"inverted width 1", {1000, 1, true}, 1001, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kernels::windowGrey(c.value, c.window), c.expected) << c.name;
}

// Every 16-bit value through the fast kernel's grey table, against the rule.
TEST(GreyWindow, FastPictureMatchesTheRuleForEveryValue)
{
    std::vector<uint16_t> plane(65536);
    for (std::size_t v = 0; v < plane.size(); ++v)
        plane[v] = uint16_t(v);
    std::vector<uint32_t> pixels(plane.size());
    const kernels::Picture picture{pixels.data(), pixels.size(), int(pixels.size()), 1};
    const GreyWindow windows[] = {{0, 65536, false},     {0, 65536, true},    {1000, 1, false},
                                  {65535, 1, true},      {-65536, 1, false},  {-300, 1000, false},
                                  {12345, 257, true},    {40000, 255, false}, {0, 3, false},
                                  {-65536, 65536, false}};
    for (const GreyWindow& window : windows) {
        kernels::renderWindowed(plane.data(), int(plane.size()), 1, {}, window, 0, picture, 2);
        for (std::size_t v = 0; v < plane.size(); ++v) {
            const uint32_t grey = kernels::windowGrey(uint16_t(v), window);
            ASSERT_EQ(pixels[v], 0xff000000u | grey * 0x010101u)
                << "value " << v << ", low " << window.low << ", width " << window.width;
        }
    }
}

// The fast kernel works the quotient out in single precision. Greys never
// decrease with the value, so agreeing with the rule on both sides of every
// step from one grey to the next, for every width, is agreeing everywhere.
TEST(GreyWindow, FastGreysAgreeAtEveryStepOfEveryWidth)
{
    std::vector<uint16_t> values;
    std::vector<uint32_t> pixels(512);
    for (int width = 1; width <= 65536; ++width) {
        values.clear();
        for (int grey = 1; grey < 256; ++grey) {
            // With low 0, grey g starts at the value ceil(g x width / 256).
            const int64_t start = (int64_t(grey) * width + 255) / 256;
            if (start > 65535)
                break;
            values.push_back(uint16_t(start));
            if (start > 0)
                values.push_back(uint16_t(start - 1));
        }
        const GreyWindow window{0, width, false};
        const int count = int(values.size());
        kernels::renderWindowed(values.data(), count, 1, {}, window, 0,
                                {pixels.data(), pixels.size(), count, 1}, 1);
        for (int k = 0; k < count; ++k)
            ASSERT_EQ(pixels[std::size_t(k)] & 0xff,
                      kernels::windowGrey(values[std::size_t(k)], window))
                << "width " << width << ", value " << values[std::size_t(k)];
    }
}

TEST(RegionStatistics, KnownMeanAndDeviation)
{
    // A 64 x 64 plane of 1000 with a 20 x 10 checkerboard of 900 and 1100 at
    // (30, 40): over that region the mean is 1000 and every pixel lies 100 from
    // it, so the sample deviation is 100 x sqrt(200 / 199) and the SNR 1000
    // over that.
    constexpr int kSide = 64;
    std::vector<uint16_t> plane(kSide * kSide, 1000);
    const kernels::PlaneRegion board{30, 40, 20, 10};
    for (int y = board.y; y < board.y + board.height; ++y)
        for (int x = board.x; x < board.x + board.width; ++x)
            plane[std::size_t(y) * kSide + std::size_t(x)] = (x + y) % 2 ? 1100 : 900;

    const double deviation = 100 * std::sqrt(200.0 / 199.0);
    for (int threads : {1, 3}) {
        const auto s =
            kernels::statisticsOf(kernels::regionSums(plane.data(), kSide, kSide, board, threads));
        EXPECT_EQ(s.count, 200u);
        EXPECT_DOUBLE_EQ(s.mean, 1000.0);
        EXPECT_DOUBLE_EQ(s.standardDeviation, deviation);
        EXPECT_DOUBLE_EQ(s.signalToNoise, 1000.0 / deviation);
        EXPECT_EQ(s.min, 900);
        EXPECT_EQ(s.max, 1100);
    }

    // Half of the region outside the plane: only the inside half counts.
    const auto clipped =
        kernels::statisticsOf(kernels::regionSums(plane.data(), kSide, kSide, {54, 0, 20, 4}));
    EXPECT_EQ(clipped.count, 40u);
    EXPECT_EQ(clipped.standardDeviation, 0.0);
    EXPECT_EQ(clipped.signalToNoise, std::numeric_limits<double>::infinity());
}

TEST(RegionStatistics, EmptyAndSinglePixelAndSaturatedFrame)
{
    const std::vector<uint16_t> one = {4321};
    const auto empty = kernels::statisticsOf(kernels::regionSums(one.data(), 1, 1, {1, 1, 5, 5}));
    EXPECT_EQ(empty.count, 0u);
    EXPECT_EQ(empty.mean, 0.0);
    EXPECT_EQ(empty.signalToNoise, 0.0);
    const auto single = kernels::statisticsOf(kernels::regionSums(one.data(), 1, 1, {0, 0, 1, 1}));
    EXPECT_EQ(single.count, 1u);
    EXPECT_EQ(single.mean, 4321.0);
    EXPECT_EQ(single.standardDeviation, 0.0);

    // The largest sums a frame gives: 9,437,184 x 65535^2 is below 2^64.
    const std::vector<uint16_t> frame(kernels::kFramePixels, 65535);
    const kernels::PlaneRegion all{0, 0, kernels::kFrameSide, kernels::kFrameSide};
    const auto sums =
        kernels::regionSums(frame.data(), kernels::kFrameSide, kernels::kFrameSide, all);
    EXPECT_EQ(sums.sumOfSquares, uint64_t(kernels::kFramePixels) * 65535u * 65535u);
    const auto s = kernels::statisticsOf(sums);
    EXPECT_EQ(s.mean, 65535.0);
    EXPECT_EQ(s.standardDeviation, 0.0);
    EXPECT_EQ(s.min, 65535);
}

TEST(Histogram, NearestRankPercentiles)
{
    // The values 1 .. 100 once each: the p-th percentile is the value at rank
    // ceil(p x 100 / 100), and never below rank 1.
    std::vector<uint32_t> counts(kernels::kHistogramBins, 0);
    for (int v = 1; v <= 100; ++v)
        counts[std::size_t(v)] = 1;
    const struct {
        uint32_t partsPerMillion;
        int expected;
    } cases[] = {{0, 1},       {5000, 1},     {10000, 1},    {10001, 2},
                 {500000, 50}, {995000, 100}, {1000000, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(kernels::percentileValue(counts.data(), c.partsPerMillion), c.expected)
            << c.partsPerMillion << " ppm";

    std::vector<uint32_t> none(kernels::kHistogramBins, 0);
    EXPECT_EQ(kernels::percentileValue(none.data(), 500000), 0);
    none[65535] = 3;
    EXPECT_EQ(kernels::percentileValue(none.data(), 5000), 65535);
}

} // namespace
