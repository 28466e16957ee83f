// Each fast kernel against its reference, bit for bit: random planes of many
// small and odd sizes with 0 and 65535 in them, one to three threads, in place.
#include <gtest/gtest.h>

#include <functional>

#include "kernels.h"
#include "test_frames.h"

using namespace zmtest;

namespace {

// Every fast kernel must match its reference exactly at each of these thread counts.
const int kThreadCounts[] = {1, 2, 3};

// Planes of two kinds for each size: full range and detector-like.
std::vector<Plane> inputsFor(const Size& s, uint32_t seed)
{
    // Widened to size_t before multiplying, so the pixel count is not computed in int.
    const std::size_t n = std::size_t(s.width) * s.height;
    return {fullRange(n, seed), noisy(n, seed + 1, 3000.0, 40.0)};
}

// Runs reference and fast on copies of every input and compares them.
void expectEqual(const char* what, const std::function<void(Plane&, const Size&)>& reference,
                 const std::function<void(Plane&, const Size&, int)>& fast)
{
    // The seed grows by 7 for each size, so every size gets its own planes and every run sees the
    // same ones.
    uint32_t seed = 1;
    for (const Size& s : planeSizes())
        for (const Plane& input : inputsFor(s, seed += 7))
            for (int threads : kThreadCounts) {
                // Both versions start from the same copy and work in place, so the comparison
                // covers the whole written plane.
                Plane want = input, got = input;
                reference(want, s);
                fast(got, s, threads);
                // ASSERT stops this helper at the first mismatch, so one fault does not flood the
                // output with every size and thread count.
                ASSERT_EQ(want, got) << what << " " << name(s) << " threads " << threads;
            }
}

TEST(KernelsEqual, GainOffsetCorrectionAllKinds)
{
    // -1 and 4 lie either side of the kinds 0 to 3, so both versions must also agree on codes
    // outside that range.
    for (int kind : {-1, 0, 1, 2, 3, 4}) {
        // The seed is reset for each kind, so every kind sees the same planes and maps.
        uint32_t seed = 100;
        for (const Size& s : planeSizes()) {
            const std::size_t n = std::size_t(s.width) * s.height;
            // A realistic pair (bright above dark nearly everywhere) and a
            // random one (half the denominators not positive).
            const std::pair<Plane, Plane> refs[] = {
                {noisy(n, seed + 1, 9000, 300), noisy(n, seed + 2, 800, 30)},
                {fullRange(n, seed + 3), fullRange(n, seed + 4)}};
            for (const auto& [bright, dark] : refs)
                for (const Plane& input : inputsFor(s, seed += 11))
                    for (int threads : kThreadCounts) {
                        Plane want = input, got = input;
                        zm::gainOffsetCorrectionReference(want.data(), bright.data(), dark.data(),
                                                          s.width, s.height, kind);
                        zm::gainOffsetCorrection(got.data(), bright.data(), dark.data(), s.width,
                                                 s.height, kind, threads);
                        ASSERT_EQ(want, got)
                            << "kind " << kind << " " << name(s) << " threads " << threads;
                    }
        }
    }
}

TEST(KernelsEqual, BadPixelCorrection)
{
    uint32_t seed = 200;
    for (const Size& s : planeSizes()) {
        const std::size_t n = std::size_t(s.width) * s.height;
        std::mt19937 rng(seed++);
        // Maps: sparse defects with values other than 1; whole marked rows and
        // a column; a marked block wider than the search reach; all marked.
        std::vector<Plane> maps(4, Plane(n, 0));
        for (auto& v : maps[0])
            v = rng() % 10 == 0 ? uint16_t(1 + rng() % 3 * 32767) : 0;
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) {
                const std::size_t i = std::size_t(y) * s.width + x;
                // Every fifth row starting at row 2, the middle column, and about one pixel in
                // twenty at random.
                maps[1][i] = y % 5 == 2 || x == s.width / 2 || rng() % 20 == 0;
                // The 20 x 20 top-left block plus about one pixel in seven at random.
                maps[2][i] = (x < 20 && y < 20) || rng() % 7 == 0;
                // With every pixel marked, no pixel has a usable neighbour, and both versions must
                // agree on what is left.
                maps[3][i] = 1;
            }
        for (const Plane& map : maps)
            for (const Plane& input : inputsFor(s, seed += 5))
                for (int threads : kThreadCounts) {
                    Plane want = input, got = input;
                    zm::badPixelCorrectionReference(want.data(), map.data(), s.width, s.height);
                    zm::badPixelCorrection(got.data(), map.data(), s.width, s.height, threads);
                    ASSERT_EQ(want, got) << name(s) << " threads " << threads;
                }
    }
}

TEST(KernelsEqual, RowNoiseSuppressionForEveryReach)
{
    // Reaches of -1 and 0 are included as well as positive ones, so both versions must agree there
    // too; 40 is the largest reach tried.
    for (int n : {-1, 0, 1, 2, 3, 7, 40}) {
        SCOPED_TRACE("reach " + std::to_string(n));
        expectEqual(
            "ran_no",
            [n](Plane& p, const Size& s) {
                zm::rowNoiseSuppressionReference(p.data(), s.width, s.height, n);
            },
            [n](Plane& p, const Size& s, int t) {
                zm::rowNoiseSuppression(p.data(), s.width, s.height, n, t);
            });
    }
}

TEST(KernelsEqual, DoubleValues)
{
    // This kernel takes a pixel count rather than a width and height, so the size is ignored.
    expectEqual(
        "sh_val", [](Plane& p, const Size&) { zm::doubleValuesReference(p.data(), p.size()); },
        [](Plane& p, const Size&, int t) { zm::doubleValues(p.data(), p.size(), t); });
}

TEST(KernelsEqual, SigmaFilter)
{
    expectEqual(
        "AV",
        [](Plane& p, const Size& s) { zm::sigmaFilterReference(p.data(), s.width, s.height); },
        [](Plane& p, const Size& s, int t) { zm::sigmaFilter(p.data(), s.width, s.height, t); });
}

TEST(KernelsEqual, MedianFilter3x3)
{
    expectEqual(
        "median",
        [](Plane& p, const Size& s) { zm::medianFilter3x3Reference(p.data(), s.width, s.height); },
        [](Plane& p, const Size& s, int t) {
            zm::medianFilter3x3(p.data(), s.width, s.height, t);
        });
}

TEST(KernelsEqual, RotateSquaresOfEverySide)
{
    // The sides sit around 64 and 128 and include odd ones, plus 1, where a rotated square is its
    // own input.
    const int sides[] = {1, 2, 3, 4, 5, 63, 64, 65, 127, 128, 130, 131, 200};
    for (int code : {-1, 0, 1, 2, 3, 4})
        for (int side : sides) {
            const std::size_t n = std::size_t(side) * side;
            // The seed is side × 10 + code + 20; because code spans only six values, no two pairs
            // share a seed, for example side 1 with code 4 gives 34 and side 2 with code -1 gives
            // 39.
            const Plane input = fullRange(n, uint32_t(side * 10 + code + 20));
            for (int threads : kThreadCounts) {
                Plane want = input, got = input;
                zm::rotateReference(want.data(), side, code);
                zm::rotate(got.data(), side, code, threads);
                ASSERT_EQ(want, got)
                    << "code " << code << " side " << side << " threads " << threads;
            }
        }
}

// The sigma filter's fast division: a truncated single-precision quotient is
// the exact integer quotient for every rounded sum it can see.
TEST(KernelsEqual, SigmaMeanDivisionIsExact)
{
    // Counts 1 to 9 and every sum up to 9 × 65535 are checked, one case at a time.
    for (int count = 1; count <= 9; ++count)
        for (int sum = 0; sum <= 9 * 65535; ++sum) {
            // Adding half the count rounds the mean to nearest; the largest numerator is 589815 +
            // 4, below 2^24, so a float holds every numerator exactly.
            const int rounded = sum + count / 2;
            ASSERT_EQ(int(float(rounded) / float(count)), rounded / count) << sum << " / " << count;
        }
}

} // namespace
