// The median filter: ties, frames tall enough to be split over the cores, the
// full frame's edges, and the reference's larger radii and bad input. The fast
// 3 x 3 path against the reference on small odd planes is in the kernel table
// (fast_equals_reference_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kernels/frame.h"
#include "kernels/median_filter.h"
#include "tests/support/test_frames.h"

using namespace testframes;

namespace {

constexpr int kSide = kernels::kFrameSide;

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
        auto fast = fullRange(std::size_t(size[0]) * std::size_t(size[1]), 5);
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
    auto small = fullRange(25, 3);
    const auto before = small;
    EXPECT_TRUE(kernels::medianFilterReference(small.data(), 5, 5, 3));
    EXPECT_TRUE(small == before);
    EXPECT_FALSE(kernels::medianFilterReference(small.data(), 5, 5, 0));
    EXPECT_FALSE(kernels::medianFilterReference(nullptr, 5, 5, 1));
    EXPECT_FALSE(kernels::medianFilter3x3(nullptr, 5, 5));
}

} // namespace
