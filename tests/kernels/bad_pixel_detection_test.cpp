// Bad pixel detection: what each test marks, on small planes laid out like
// the panel, and on the virtual detector's frames against the defects it put
// in. That the fast version equals the reference on random planes is in the
// kernel table (fast_equals_reference_test.cpp).
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "frame_synthesis.h"
#include "kernels/bad_pixel_detection.h"
#include "kernels/frame.h"
#include "tests/support/test_frames.h"

namespace {

using kernels::BadPixelLayout;
using kernels::BadPixelThresholds;
using testframes::Plane;

// A 40 x 40 panel: seam rows 16 and 32, the window median in rows and columns
// 6 to 34, the frame median in the margin around them.
constexpr int kSide = 40;
constexpr BadPixelLayout kSmallPanel{kSide, kSide, 16, 6, 34};

using Pixel = std::pair<int, int>; // row, column

struct Frames {
    Plane bright = Plane(std::size_t(kSide) * kSide, 1000);
    Plane dark = Plane(std::size_t(kSide) * kSide, 1000);
    BadPixelThresholds thresholds; // 25 %, 25 %, 900, 900
    uint16_t& b(int r, int c) { return bright[std::size_t(r) * kSide + std::size_t(c)]; }
    uint16_t& d(int r, int c) { return dark[std::size_t(r) * kSide + std::size_t(c)]; }
};

std::set<Pixel> markedPixels(const Plane& map, int width)
{
    std::set<Pixel> marked;
    for (std::size_t i = 0; i < map.size(); ++i) {
        EXPECT_LE(map[i], 1) << "map values are 0 or 1";
        if (map[i] != 0)
            marked.insert({int(i / std::size_t(width)), int(i % std::size_t(width))});
    }
    return marked;
}

std::set<Pixel> seamRows()
{
    std::set<Pixel> rows;
    for (int r : {16, 32})
        for (int c = 0; c < kSide; ++c)
            rows.insert({r, c});
    return rows;
}

TEST(BadPixelDetection, EachTestMarksWhatItShould)
{
    struct Case {
        const char* name;
        std::function<void(Frames&)> setUp;
        std::set<Pixel> marked; // besides the seam rows
    };
    const Case cases[] = {
        {"flat frames: the seam rows only", [](Frames&) {}, {}},
        // Md = 1000: 100 and 1900 lie on the bounds and are usable.
        {"dark bounds are inclusive",
         [](Frames& f) {
             f.d(10, 10) = 100;
             f.d(10, 12) = 99;
             f.d(12, 10) = 1900;
             f.d(12, 12) = 1901;
         },
         {{10, 12}, {12, 12}}},
        // Dark values above 16363 count as 16363 in the median: Md = 16363,
        // so the bounds are 15463 and 17263.
        {"the dark median is clamped at 16363",
         [](Frames& f) {
             f.dark.assign(f.dark.size(), 17000);
             f.d(10, 10) = 17263;
             f.d(10, 12) = 17264;
             f.d(12, 10) = 15463;
             f.d(12, 12) = 15462;
         },
         {{10, 12}, {12, 12}}},
        {"a low bound below zero marks nothing low",
         [](Frames& f) {
             f.thresholds.darkLow = 1001;
             f.d(10, 10) = 0;
         },
         {}},
        // L = 25 in a flat interior of 1000: the bound is 750.
        {"bright low bound is strict",
         [](Frames& f) {
             f.b(10, 10) = 750;
             f.b(10, 14) = 749;
         },
         {{10, 14}}},
        // A single hot pixel at twice the level; its neighbours' windows
        // hold it once, so their medians stay 1000.
        {"a hot interior pixel is marked and its neighbours are not",
         [](Frames& f) { f.b(20, 20) = 2000; },
         {{20, 20}}},
        {"L = 100: the low bound is 0 and nothing is low",
         [](Frames& f) {
             f.thresholds.brightLow = 100;
             f.b(10, 10) = 0;
             f.b(3, 3) = 0; // margin
         },
         {}},
        // H = 100: the high bound is twice the median.
        {"H = 100: up to twice the median is usable",
         [](Frames& f) {
             f.thresholds.brightHigh = 100;
             f.b(10, 10) = 2000;
             f.b(10, 14) = 2001;
             f.b(3, 3) = 2000;
             f.b(3, 7) = 2001;
         },
         {{10, 14}, {3, 7}}},
        {"the outermost rows and columns are never bright-tested",
         [](Frames& f) {
             for (int i = 0; i < kSide; ++i) {
                 f.b(0, i) = f.b(kSide - 1, i) = 0;
                 f.b(i, 0) = f.b(i, kSide - 1) = 65535;
             }
             f.d(0, 5) = 5000; // the dark test still applies there
             f.d(kSide - 1, kSide - 1) = 0;
         },
         {{0, 5}, {kSide - 1, kSide - 1}}},
        // A 3 x 3 block of 1300: its centre's window median is 1300. In the
        // interior it is usable; in the margin it is measured against the
        // frame median 1000, and 1300 > 1250.
        {"the margin uses the frame median, the interior the window median",
         [](Frames& f) {
             for (int r = -1; r <= 1; ++r)
                 for (int c = -1; c <= 1; ++c)
                     f.b(3 + r, 3 + c) = f.b(20 + r, 20 + c) = 1300;
         },
         {{2, 2},
          {2, 3},
          {2, 4},
          {3, 2},
          {3, 3},
          {3, 4},
          {4, 2},
          {4, 3},
          {4, 4},
          // The block's corners in the interior: five of nine at 1000.
          {19, 19},
          {19, 21},
          {21, 19},
          {21, 21}}},
        // Bright values above 16363 count as 16363: Mb = 16363, whose
        // bounds are 12272.25 and 20453.75; a margin pixel of 20453 is
        // usable, 20454 is not, nor is 12272.
        {"the bright median is clamped at 16363",
         [](Frames& f) {
             f.bright.assign(f.bright.size(), 20000);
             f.b(3, 3) = 20453;
             f.b(3, 7) = 20454;
             f.b(3, 11) = 12273;
             f.b(3, 15) = 12272;
         },
         {{3, 7}, {3, 15}}},
        {"a pixel that fails several tests is marked once",
         [](Frames& f) {
             f.b(16, 20) = 0;
             f.d(16, 20) = 0;
             f.b(20, 20) = 0;
             f.d(20, 20) = 0;
         },
         {{20, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frames frames;
        c.setUp(frames);
        std::set<Pixel> want = seamRows();
        want.insert(c.marked.begin(), c.marked.end());
        Plane reference(frames.bright.size(), 7), fast(frames.bright.size(), 7);
        kernels::detectBadPixelsReference(frames.bright.data(), frames.dark.data(),
                                          reference.data(), kSmallPanel, frames.thresholds);
        EXPECT_EQ(markedPixels(reference, kSide), want);
        ASSERT_TRUE(kernels::detectBadPixels(frames.bright.data(), frames.dark.data(), fast.data(),
                                             kSmallPanel, frames.thresholds, 2));
        EXPECT_EQ(fast, reference);
    }
}

TEST(BadPixelDetection, MediansCountHalfThePixelsAndClampAt16363)
{
    struct Case {
        Plane values;
        uint16_t median;
    };
    const Case cases[] = {
        {{4, 1, 3, 2}, 2},         // the running count reaches 2 at value 2
        {{5, 5, 5, 9, 9}, 5},      // half of 5 is 2
        {{0, 0, 65535, 65535}, 0}, // reaches 2 at 0 already
        {{65535, 65535, 0, 16364}, 16363},
        {{7}, 0}, // half of 1 is 0, reached before any value is counted
    };
    for (const Case& c : cases)
        EXPECT_EQ(kernels::clampedMedianReference(c.values.data(), c.values.size()), c.median);
}

TEST(BadPixelDetection, FlatPanelFramesGiveExactlyTheFiveSeamRows)
{
    const Plane bright(kernels::kFramePixels, 16363), dark(kernels::kFramePixels, 900);
    Plane map(kernels::kFramePixels, 7);
    ASSERT_TRUE(kernels::detectBadPixels(bright.data(), dark.data(), map.data(), {}, {}));
    std::size_t marked = 0;
    for (int r = 0; r < 3072; ++r)
        for (int c = 0; c < 3072; ++c) {
            const bool seam = r > 0 && r % 512 == 0;
            marked += map[std::size_t(r) * 3072 + c];
            ASSERT_EQ(map[std::size_t(r) * 3072 + c], seam ? 1 : 0) << r << ", " << c;
        }
    EXPECT_EQ(marked, 15360u); // 5 rows of 3072
}

// The map of an empty-beam bright frame and a dark frame of the virtual
// detector holds every defect the detector was built with.
TEST(BadPixelDetection, VirtualDetectorDefectsAreAllMarked)
{
    const vd::FrameSynthesizer panel(2024);
    vd::FrameRequest brightRequest;
    brightRequest.frameNumber = 1;
    brightRequest.scene = vd::Scene::EmptyBeam;
    vd::FrameRequest darkRequest;
    darkRequest.frameNumber = 2;
    darkRequest.dark = true;
    const Plane bright = panel.synthesize(brightRequest);
    const Plane dark = panel.synthesize(darkRequest);

    Plane map(bright.size(), 7);
    ASSERT_TRUE(kernels::detectBadPixels(bright.data(), dark.data(), map.data(), {}, {}));
    Plane reference(bright.size(), 7);
    kernels::detectBadPixelsReference(bright.data(), dark.data(), reference.data(), {}, {});
    ASSERT_EQ(map, reference);

    auto marked = [&](int x, int y) { return map[std::size_t(y) * 3072 + std::size_t(x)] == 1; };
    const vd::Defects& defects = panel.defects();
    // Dead pixels show the offset only, far below the window median; the
    // outermost rows and columns are not bright-tested.
    int deadTested = 0;
    for (const vd::PixelPosition& p : defects.deadPixels) {
        if (p.x < 1 || p.x > 3070 || p.y < 1 || p.y > 3070)
            continue;
        ++deadTested;
        EXPECT_TRUE(marked(p.x, p.y)) << "dead pixel " << p.x << ", " << p.y;
    }
    EXPECT_GT(deadTested, 40);
    // Hot pixels are at full scale in the dark frame too.
    for (const vd::PixelPosition& p : defects.hotPixels)
        EXPECT_TRUE(marked(p.x, p.y)) << "hot pixel " << p.x << ", " << p.y;
    for (int y = 1; y <= 3070; ++y)
        ASSERT_TRUE(marked(defects.defectiveColumn, y)) << "defective column, row " << y;
    for (int row : defects.seamRows)
        for (int x = 0; x < 3072; ++x)
            ASSERT_TRUE(marked(x, row)) << "seam row " << row;

    // And little else: the panel's vignetting stays within the tolerances.
    std::size_t total = 0;
    for (uint16_t m : map)
        total += m;
    EXPECT_LT(total, 15360u + 3072u + 200u);
}

} // namespace
