// Display conversion: the rule against worked examples and, over every 16-bit
// value, against the plain formula; the fast version against the reference on
// a full frame, which it shares out among the cores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kernels/display_conversion.h"
#include "kernels/frame.h"
#include "tests/support/test_frames.h"

using namespace testframes;

namespace {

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
    const auto frame = fullRange(kernels::kFramePixels, 7);
    std::vector<uint8_t> fast(frame.size() * 3), reference(frame.size() * 3);
    kernels::convertForDisplay(frame.data(), fast.data(), frame.size(), 7, -300, 40);
    kernels::convertForDisplayReference(frame.data(), reference.data(), frame.size(), 7, -300, 40);
    EXPECT_TRUE(fast == reference);
}

} // namespace
