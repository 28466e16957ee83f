// Pixel kernels of the image view and the "G-Filter": the fast versions against
// the plain ones, bit for bit, and the display rule against worked examples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/kernels/display_conversion.h"
#include "imaging/kernels/median_filter.h"

namespace {

constexpr int kSide = 3072;

// Random values with plenty of the extremes 0 and 65535, where a min/max
// network that mixes signed and unsigned compares would go wrong.
std::vector<uint16_t> randomFrame(int width, int height, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_int_distribution<int> value(0, 65535);
    std::vector<uint16_t> frame(size_t(width) * size_t(height));
    for (auto& v : frame) {
        const int p = pick(rng);
        v = p == 0 ? 0 : p == 1 ? 65535 : p == 2 ? 32768 : uint16_t(value(rng));
    }
    return frame;
}

// --- display conversion ---------------------------------------------------------

struct DisplayCase {
    const char* name;
    int shift, brightness, contrast;
    uint16_t value;
    uint8_t expected;
};

TEST(DisplayConversion, WorkedExamples)
{
    const DisplayCase cases[] = {
        // s = 7, B = C = 0: the low 8 bits of v / 128.
        {"32767 is 255", 7, 0, 0, 32767, 255},
        {"32768 wraps to 0", 7, 0, 0, 32768, 0},     // 256 -> 0
        {"40000 wraps to 56", 7, 0, 0, 40000, 56},   // 312 -> 56
        {"65535 wraps to 255", 7, 0, 0, 65535, 255}, // 511 -> 255
        // B = 1 clamps at 16383 first: 16383 / 128 = 127.
        {"B 1 clamps", 7, 1, 0, 65535, 127},
        {"B -16383 darkens 16383", 7, -16383, 0, 16383, 0},
        {"B -16383 darkens 0", 7, -16383, 0, 0, 0},
        // C = 100, s = 0: 200 + 72 = 272 -> 255; 50 - 78 = -28 -> 0.
        {"C 100 saturates", 0, 0, 100, 200, 255},
        {"C 100 floors", 0, 0, 100, 50, 0},
        // 127 + (-1 x 50) / 100 = 127 + 0: the division truncates toward zero.
        {"C 50 truncates", 0, 0, 50, 127, 127},
        // -150 / 100 = -1: 126 + (-2 x 75) / 100 = 125.
        {"C 75 truncates negative", 0, 0, 75, 126, 125},
        {"C -100 is mid grey (0)", 0, 0, -100, 0, 128},
        {"C -100 is mid grey (65535)", 0, 0, -100, 65535, 128},
        {"C -100 is mid grey (s 8)", 8, 0, -100, 40000, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kernels::displayByte(c.value, c.shift, c.brightness, c.contrast), c.expected);
        uint8_t reference[3] = {1, 2, 3};
        kernels::convertForDisplayReference(&c.value, reference, 1, c.shift, c.brightness,
                                            c.contrast);
        EXPECT_EQ(reference[0], c.expected);
        // The fast version takes 16 pixels a step: put the value inside a run.
        std::vector<uint16_t> run(40, c.value);
        std::vector<uint8_t> display(run.size() * 3, 7);
        kernels::convertForDisplay(run.data(), display.data(), run.size(), c.shift, c.brightness,
                                   c.contrast);
        EXPECT_TRUE(std::all_of(display.begin(), display.end(),
                                [&](uint8_t b) { return b == c.expected; }));
    }
}

// Every 16-bit value, for a spread of adjustments, against a plain 32-bit
// formula written out here once more.
TEST(DisplayConversion, FastEqualsPlainFormulaOverAllValues)
{
    std::vector<uint16_t> values(65536 + 5); // an odd length exercises the tail
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = uint16_t(i);
    const int settings[][3] = {{0, 0, 0},      {7, 0, 0},       {8, 0, 0},     {7, 1, 0},
                               {7, -16383, 0}, {3, 16383, 0},   {0, 0, 100},   {0, 0, -100},
                               {7, 0, 37},     {5, 0, -63},     {7, -200, 50}, {2, 900, -1},
                               {0, -16383, 1}, {8, 16383, 100}, {4, 123, -99}, {6, -5000, 99}};
    std::vector<uint8_t> fast(values.size() * 3);
    for (const auto& s : settings) {
        SCOPED_TRACE(testing::Message() << "s " << s[0] << " B " << s[1] << " C " << s[2]);
        kernels::convertForDisplay(values.data(), fast.data(), values.size(), s[0], s[1], s[2]);
        int mismatches = 0;
        for (size_t i = 0; i < values.size() && mismatches < 5; ++i) {
            int32_t v = values[i];
            if (s[1] != 0)
                v = std::clamp(v + s[1], 0, 16383);
            v = v / (1 << s[0]);
            if (s[2] != 0)
                v = std::clamp(v + (v - 128) * s[2] / 100, 0, 255);
            const uint8_t expected = uint8_t(v & 0xFF);
            for (int k = 0; k < 3; ++k) {
                if (fast[3 * i + size_t(k)] != expected) {
                    ADD_FAILURE() << "value " << values[i] << " byte " << k << ": "
                                  << int(fast[3 * i + size_t(k)]) << " != " << int(expected);
                    ++mismatches;
                }
            }
        }
    }
}

// Every contrast with every value at s = 0, where the contrast step sees the
// widest range of values.
TEST(DisplayConversion, FastEqualsReferenceForEveryContrast)
{
    std::vector<uint16_t> values(65536);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = uint16_t(i);
    std::vector<uint8_t> fast(values.size() * 3), reference(values.size() * 3);
    for (int contrast = -100; contrast <= 100; ++contrast) {
        for (int brightness : {0, -77}) {
            kernels::convertForDisplay(values.data(), fast.data(), values.size(), 0, brightness,
                                       contrast);
            kernels::convertForDisplayReference(values.data(), reference.data(), values.size(), 0,
                                                brightness, contrast);
            ASSERT_TRUE(fast == reference) << "C " << contrast << " B " << brightness;
        }
    }
}

TEST(DisplayConversion, FastEqualsReferenceOnAFrame)
{
    const auto frame = randomFrame(kSide, kSide, 7);
    std::vector<uint8_t> fast(frame.size() * 3), reference(frame.size() * 3);
    kernels::convertForDisplay(frame.data(), fast.data(), frame.size(), 7, -300, 40);
    kernels::convertForDisplayReference(frame.data(), reference.data(), frame.size(), 7, -300, 40);
    EXPECT_TRUE(fast == reference);
}

// --- median filter --------------------------------------------------------------

TEST(MedianFilter, FastEqualsReferenceOnSmallOddSizes)
{
    const int sizes[][2] = {{3, 3},   {3, 7},   {7, 3}, {5, 5}, {17, 9}, {31, 33}, {33, 31},
                            {47, 65}, {129, 5}, {1, 9}, {9, 2}, {2, 2},  {1, 1}};
    uint32_t seed = 1;
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
        auto fast = randomFrame(size[0], size[1], seed++);
        auto reference = fast;
        EXPECT_TRUE(kernels::medianFilter3x3(fast.data(), size[0], size[1]));
        EXPECT_TRUE(kernels::medianFilterReference(reference.data(), size[0], size[1], 1));
        EXPECT_TRUE(fast == reference);
    }
}

// Few distinct values give many ties, where a wrong network still often passes
// on wide random data.
TEST(MedianFilter, FastEqualsReferenceWithManyTies)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 20; ++round) {
        std::vector<uint16_t> fast(23 * 19);
        for (auto& v : fast)
            v = uint16_t(std::uniform_int_distribution<int>(0, 2)(rng) * 32767u);
        auto reference = fast;
        kernels::medianFilter3x3(fast.data(), 23, 19);
        kernels::medianFilterReference(reference.data(), 23, 19, 1);
        ASSERT_TRUE(fast == reference) << "round " << round;
    }
}

// Frames big enough to be split over the cores: the rows at the seams between
// the parts must read unfiltered neighbours.
TEST(MedianFilter, FastEqualsReferenceOnTallFrames)
{
    const int sizes[][2] = {{300, 1031}, {3072, 600}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
        auto fast = randomFrame(size[0], size[1], 5);
        auto reference = fast;
        kernels::medianFilter3x3(fast.data(), size[0], size[1]);
        kernels::medianFilterReference(reference.data(), size[0], size[1], 1);
        EXPECT_TRUE(fast == reference);
    }
}

// Full frame with the fast path only (the reference takes long under the
// sanitizers): a lone bright pixel goes, the edges stay, row and column 3070
// are filtered like the rest.
TEST(MedianFilter, FullFrameEdgesAndLastInteriorRowAndColumn)
{
    std::vector<uint16_t> frame(size_t(kSide) * kSide, 1000);
    auto at = [&](int row, int column) -> uint16_t& {
        return frame[size_t(row) * kSide + size_t(column)];
    };
    for (int i = 0; i < kSide; ++i) {
        at(0, i) = 7;          // top edge
        at(kSide - 1, i) = 9;  // bottom edge
        at(i, 0) = 11;         // left edge
        at(i, kSide - 1) = 13; // right edge
    }
    at(1500, 1500) = 65535; // lone bright pixel in the interior
    at(3070, 1000) = 0;     // lone dark pixel on the last interior row
    at(2000, 3070) = 65535; // and on the last interior column
    const auto before = frame;
    ASSERT_TRUE(kernels::medianFilter3x3(frame.data(), kSide, kSide));
    EXPECT_EQ(at(1500, 1500), 1000);
    EXPECT_EQ(at(3070, 1000), 1000);
    EXPECT_EQ(at(2000, 3070), 1000);
    for (int i = 0; i < kSide; ++i) {
        ASSERT_EQ(at(0, i), before[size_t(i)]);
        ASSERT_EQ(at(kSide - 1, i), before[size_t(kSide - 1) * kSide + size_t(i)]);
        ASSERT_EQ(at(i, 0), before[size_t(i) * kSide]);
        ASSERT_EQ(at(i, kSide - 1), before[size_t(i) * kSide + kSide - 1]);
    }
    // The corners of the interior see two edges: at (3070, 1) the window holds
    // 11, 11, 11 (column 0), 9, 9 (row 3071) and four 1000s, median 11; at
    // (1, 1) it holds 11, 11, 11, 7, 7 and four 1000s, median 11.
    EXPECT_EQ(at(3070, 1), 11);
    EXPECT_EQ(at(1, 1), 11);
    EXPECT_EQ(at(3070, 2), 1000); // 9, 9, 9 below, six 1000s
}

TEST(MedianFilter, ReferenceLargerRadiusAndBadInput)
{
    // 7 x 7 frame, radius 2: only the 3 x 3 centre changes. A 5 x 5 window of
    // values 0 .. 24 arranged by rows has median 12 (index 12 of 25).
    std::vector<uint16_t> frame(49);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
            frame[size_t(y * 7 + x)] = uint16_t(y * 7 + x);
    auto filtered = frame;
    ASSERT_TRUE(kernels::medianFilterReference(filtered.data(), 7, 7, 2));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            const bool interior = y >= 2 && y <= 4 && x >= 2 && x <= 4;
            // Values grow by 1 along a row and 7 down a column, so the window
            // median is the centre value itself.
            EXPECT_EQ(filtered[size_t(y * 7 + x)], frame[size_t(y * 7 + x)])
                << y << "," << x << (interior ? " interior" : "");
        }
    // A lone spike goes at radius 2 as well.
    filtered = std::vector<uint16_t>(49, 5);
    filtered[24] = 60000;
    ASSERT_TRUE(kernels::medianFilterReference(filtered.data(), 7, 7, 2));
    EXPECT_EQ(filtered[24], 5);
    // A window larger than the frame changes nothing.
    auto small = randomFrame(5, 5, 3);
    const auto before = small;
    EXPECT_TRUE(kernels::medianFilterReference(small.data(), 5, 5, 3));
    EXPECT_TRUE(small == before);
    EXPECT_FALSE(kernels::medianFilterReference(small.data(), 5, 5, 0));
    EXPECT_FALSE(kernels::medianFilterReference(nullptr, 5, 5, 1));
    EXPECT_FALSE(kernels::medianFilter3x3(nullptr, 5, 5));
}

} // namespace
