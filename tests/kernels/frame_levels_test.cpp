// The frame levels over the cores against their one-pass references, on
// whole frames whose levels sit at the clamps, at the ends of the range and
// in between.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "kernels/frame.h"
#include "kernels/frame_levels.h"

namespace {

using kernels::kFramePixels;

TEST(FrameLevels, FastEqualsReferenceOnWholeFrames)
{
    std::mt19937 random(7);
    const struct {
        const char* name;
        std::function<uint16_t(std::size_t)> value;
        int normal, bright; // -1: whatever the reference says
    } cases[] = {
        {"all 0", [](std::size_t) { return uint16_t(0); }, 0, 0},
        {"all at the normal clamp", [](std::size_t) { return uint16_t(16363); }, 16363, 16363},
        {"all above the normal clamp", [](std::size_t) { return uint16_t(16370); }, 16363, 16370},
        {"all saturated", [](std::size_t) { return uint16_t(65535); }, 16363, 0},
        {"ramp", [](std::size_t i) { return uint16_t(i % 20000); }, -1, -1},
        {"random 14 bits", [&](std::size_t) { return uint16_t(random() & 0x3FFF); }, -1, -1},
        {"random 16 bits", [&](std::size_t) { return uint16_t(random()); }, -1, -1},
    };
    std::vector<uint16_t> frame(kFramePixels);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t i = 0; i < kFramePixels; ++i)
            frame[i] = c.value(i);
        const int normal = kernels::normalLevelReference(frame.data());
        const int bright = kernels::brightLevelReference(frame.data());
        EXPECT_EQ(kernels::normalLevel(frame.data()), normal);
        EXPECT_EQ(kernels::brightLevel(frame.data()), bright);
        if (c.normal >= 0)
            EXPECT_EQ(normal, c.normal);
        if (c.bright >= 0)
            EXPECT_EQ(bright, c.bright);
    }
}

} // namespace
