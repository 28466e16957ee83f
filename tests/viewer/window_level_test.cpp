// The window/level: lowest and highest values from centre and width, the
// drag, the automatic window from the histogram and its flat-frame case.
#include <gtest/gtest.h>

#include <vector>

#include "kernels/histogram.h"
#include "viewer/window_level.h"

namespace {

TEST(WindowLevel, CentreAndWidthGiveTheValuesShownBlackAndWhite)
{
    const struct {
        WindowLevel window;
        int lowest, highest;
    } cases[] = {
        {{32768, 65536, false}, 0, 65535}, {{8192, 16384, false}, 0, 16383},
        {{1000, 1, false}, 1000, 1000}, // a threshold
        {{1000, 2, false}, 999, 1000},     {{1000, 3, false}, 999, 1001},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.window.lowest(), c.lowest);
        EXPECT_EQ(c.window.highest(), c.highest);
        EXPECT_EQ(WindowLevel::spanning(c.highest, c.lowest), c.window);
    }
    EXPECT_EQ((WindowLevel{-5, 0, true}.clamped()), (WindowLevel{0, 1, true}));
    EXPECT_EQ((WindowLevel{70000, 99999, false}.clamped()), (WindowLevel{65535, 65536, false}));
}

TEST(WindowLevel, DragWidensToTheRightAndBrightensUpwards)
{
    const WindowLevel start{5000, 2000, false};
    // One screen pixel is 2000 / 200 = 10 values.
    EXPECT_EQ(WindowLevel::dragged(start, 30, 0), (WindowLevel{5000, 2300, false}));
    EXPECT_EQ(WindowLevel::dragged(start, 0, -20), (WindowLevel{4800, 2000, false}));
    // A narrow window moves one value a pixel and never below width 1.
    EXPECT_EQ(WindowLevel::dragged({100, 3, false}, -50, 2), (WindowLevel{102, 1, false}));
}

TEST(WindowLevel, AutomaticWindowSkipsTheOutliers)
{
    // 10,000 pixels from 1000 to 1999 (10 each) and 20 dead and 20 saturated
    // ones, 10,040 in all. 0.5 % is rank 51: past the 20 dead pixels and the
    // 30 of 1000 .. 1002, at 1003. 99.5 % is rank 9990: 20 + 10 x 997 pixels
    // lie at or below 1996.
    std::vector<uint32_t> counts(kernels::kHistogramBins, 0);
    for (int v = 1000; v < 2000; ++v)
        counts[std::size_t(v)] = 10;
    counts[0] = 20;
    counts[65535] = 20;
    const WindowLevel w = automaticWindow(counts.data(), true);
    EXPECT_EQ(w.lowest(), 1003);
    EXPECT_EQ(w.highest(), 1996);
    EXPECT_TRUE(w.invert);

    // One value everywhere: a window of 256 about it shows it mid grey.
    std::vector<uint32_t> flat(kernels::kHistogramBins, 0);
    flat[4321] = 100;
    const WindowLevel f = automaticWindow(flat.data(), false);
    EXPECT_EQ(kernels::windowGrey(4321, f.greyWindow()), 128);
}

} // namespace
