// The mean of an averaged capture: rounded to the nearest integer, halves up,
// exact up to the largest sums.
#include <gtest/gtest.h>

#include <vector>

#include "kernels/frame_averaging.h"

TEST(FrameAveraging, MeanIsTheSumRoundedToTheNearestInteger)
{
    // Each case is a sum over frames, the frame count that divides it, and the expected rounded
    // mean; 20009 / 20 = 1000.45 rounds down, while 20010 / 20 = 1000.5 goes up.
    const struct {
        uint32_t sum;
        uint32_t frames;
        uint16_t mean;
    } cases[] = {
        {0, 1, 0},
        {65535, 1, 65535},
        {3, 2, 2},  // 1.5: a half goes up
        {5, 4, 1},  // 1.25
        {6, 4, 2},  // 1.5
        {7, 4, 2},  // 1.75
        {10, 3, 3}, // 3.33
        {11, 3, 4}, // 3.67
        {20 * 1000 + 9, 20, 1000},
        {20 * 1000 + 10, 20, 1001},
        {100u * 65535u, 100, 65535},
        {100u * 65535u - 51, 100, 65534}, // 65534.49
        {kernels::kMaxAveragedFrames * 65535u, kernels::kMaxAveragedFrames, 65535},
    };
    for (const auto& c : cases) {
        // Starting from 0xABCD, a call that never writes the output fails, instead of matching a
        // zero expectation by chance.
        uint16_t mean = 0xABCD;
        kernels::meanOfSum(&c.sum, c.frames, &mean, 1);
        EXPECT_EQ(mean, c.mean) << c.sum << " / " << c.frames;
    }
}

TEST(FrameAveraging, SumAndMeanOfFramesGiveTheirAverage)
{
    std::vector<uint32_t> sum(3, 0);
    // The three frames sum per pixel to 2, 196605 and 61, so dividing by 3 checks a round-up, the
    // top of the range and a round-down.
    for (const std::vector<uint16_t>& frame :
         {std::vector<uint16_t>{0, 65535, 10}, {1, 65535, 20}, {1, 65535, 31}})
        kernels::accumulateFrame(sum.data(), frame.data(), frame.size());
    std::vector<uint16_t> mean(3);
    kernels::meanOfSum(sum.data(), 3, mean.data(), mean.size());
    EXPECT_EQ(mean, (std::vector<uint16_t>{1, 65535, 20})); // 0.67, 65535, 20.33
}
