// Frame synthesis: deterministic, within 14 bits, and true to its own ground truth.
#include "frame_synthesis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using vd::FrameRequest;
using vd::FrameSynthesizer;
using vd::kFrameWidth;

// One synthesizer with seed 42 is built for the whole suite and shared by every test, so each test
// must only read from it; a test that needs another panel, such as another seed, builds its own.
class FrameSynthesisTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_synth = std::make_unique<FrameSynthesizer>(42); }
    static void TearDownTestSuite() { s_synth.reset(); }
    static std::unique_ptr<FrameSynthesizer> s_synth;

    // Row-major index: y rows of kFrameWidth pixels, then x. For a width W, (5, 2) gives 2W + 5.
    static std::size_t at(int x, int y) { return std::size_t(y) * kFrameWidth + std::size_t(x); }

    // Mean and variance of (frame - expected value) over a block, skipping defects.
    struct Residual {
        double mean;
        double variance;
    };
    // Compares a frame with the synthesizer's own expected value, pixel by pixel. Pixels in the
    // defective column and pixels with zero gain are left out, so defects do not pull the mean or
    // variance. The block must hold at least one usable pixel, because n is the divisor.
    static Residual residual(const FrameRequest& request, const std::vector<std::uint16_t>& frame,
                             int x0, int y0, int size)
    {
        double sum = 0, sum2 = 0;
        int n = 0;
        for (int y = y0; y < y0 + size; ++y)
            for (int x = x0; x < x0 + size; ++x) {
                if (x == s_synth->defects().defectiveColumn || s_synth->gainMap()[at(x, y)] == 0.0f)
                    continue;
                double d = frame[at(x, y)] - s_synth->expectedValue(request, x, y);
                sum += d;
                sum2 += d * d;
                ++n;
            }
        // The variance is E[d²] − mean², taken over the n usable pixels.
        double mean = sum / n;
        return {mean, sum2 / n - mean * mean};
    }
};
std::unique_ptr<FrameSynthesizer> FrameSynthesisTest::s_synth;

TEST_F(FrameSynthesisTest, SameSeedAndFrameNumberGiveTheSameFrame)
{
    FrameRequest request;
    request.frameNumber = 3;
    auto a = s_synth->synthesize(request);
    // A fresh synthesizer with the same seed must give the same frame. So a frame depends only on
    // the seed and the request, not on earlier calls made on s_synth.
    auto b = FrameSynthesizer(42).synthesize(request);
    EXPECT_TRUE(a == b);

    request.frameNumber = 4;
    EXPECT_FALSE(a == s_synth->synthesize(request)) << "each frame has noise of its own";
    request.frameNumber = 3;
    EXPECT_FALSE(a == FrameSynthesizer(43).synthesize(request)) << "each seed is another panel";
}

TEST_F(FrameSynthesisTest, ValuesStayWithin14BitsAtAnyDose)
{
    FrameRequest request;
    request.scene = vd::Scene::EmptyBeam;
    // 16385 ms at 3.2 ADU/ms is about 52432 ADU of signal, well past 14 bits. Every value must
    // therefore be clipped to kMaxValue.
    request.exposurePeriodMs = 16385;
    auto frame = s_synth->synthesize(request);
    std::size_t saturated = 0;
    for (auto v : frame) {
        ASSERT_LE(v, vd::kMaxValue);
        // The comparison adds 1 for each pixel that sits exactly at the ceiling.
        saturated += v == vd::kMaxValue;
    }
    EXPECT_GT(saturated, vd::kFramePixels / 2) << "16 s of exposure saturates most pixels";
}

// Dark frame: offset plus read noise and row noise only. Over a 256 x 256 block
// the mean residual has a standard error of about sqrt(6^2/65536 + 2.5^2/256)
// = 0.16 ADU, so 1 ADU is a safe bound; the variance is 6^2 + 2.5^2 = 42.25.
TEST_F(FrameSynthesisTest, DarkFrameIsOffsetAndNoise)
{
    FrameRequest request;
    request.dark = true;
    auto frame = s_synth->synthesize(request);
    auto r = residual(request, frame, 1000, 1000, 256);
    EXPECT_NEAR(r.mean, 0.0, 1.0);
    auto noise = FrameSynthesizer::noise();
    double expected =
        noise.readNoiseSigma * noise.readNoiseSigma + noise.rowNoiseSigma * noise.rowNoiseSigma;
    EXPECT_NEAR(r.variance, expected, 0.15 * expected);

    FrameRequest noPeriod;
    // This request is not dark, but with no exposure time its signal is zero. It has the same seed
    // and frame number as the dark frame, so the two frames must match bit for bit.
    noPeriod.exposurePeriodMs = 0;
    EXPECT_TRUE(frame == s_synth->synthesize(noPeriod))
        << "an exposure period of 0 gives no signal";
}

// Open beam at the default 2500 ms and 3.2 ADU/ms: S = 8000 ADU at unit gain.
// Quantum noise adds S * gain / 4 to the variance: about 2000 near the centre.
TEST_F(FrameSynthesisTest, ExposedFrameFollowsDoseAndQuantumNoise)
{
    // 2500 ms × 3.2 ADU/ms = 8000 ADU. A negative period gives 0 signal, not a negative one.
    EXPECT_DOUBLE_EQ(FrameSynthesizer::signalForExposure(2500, vd::kDefaultDoseRate), 8000.0);
    EXPECT_DOUBLE_EQ(FrameSynthesizer::signalForExposure(-3, vd::kDefaultDoseRate), 0.0);

    FrameRequest request;
    request.scene = vd::Scene::EmptyBeam;
    auto frame = s_synth->synthesize(request);
    // The block spans 1400 to 1655, so (1530, 1530) is near its centre. The gain there stands in
    // for the whole block.
    auto r = residual(request, frame, 1400, 1400, 256);
    EXPECT_NEAR(r.mean, 0.0, 2.0);
    auto noise = FrameSynthesizer::noise();
    double gain = s_synth->gainMap()[at(1530, 1530)];
    double expected = noise.readNoiseSigma * noise.readNoiseSigma
        + noise.rowNoiseSigma * noise.rowNoiseSigma + 8000.0 * gain / noise.photonsPerAdu;
    EXPECT_NEAR(r.variance, expected, 0.1 * expected);

    // The offset is taken off both values so that only signal is compared. The corner must get
    // under 80% of the centre's signal.
    double centre =
        s_synth->expectedValue(request, 1530, 1530) - s_synth->offsetMap()[at(1530, 1530)];
    double corner = s_synth->expectedValue(request, 20, 20) - s_synth->offsetMap()[at(20, 20)];
    EXPECT_LT(corner, 0.8 * centre) << "vignetting darkens the corners";
}

TEST_F(FrameSynthesisTest, DefectsShowInTheFrame)
{
    FrameRequest request;
    request.scene = vd::Scene::EmptyBeam;
    auto frame = s_synth->synthesize(request);
    const auto& defects = s_synth->defects();
    ASSERT_FALSE(defects.deadPixels.empty());
    ASSERT_FALSE(defects.hotPixels.empty());
    for (const auto& p : defects.hotPixels)
        EXPECT_EQ(frame[at(p.x, p.y)], vd::kMaxValue);
    for (const auto& p : defects.deadPixels)
        EXPECT_NEAR(frame[at(p.x, p.y)], s_synth->offsetMap()[at(p.x, p.y)], 40.0);

    // Seam rows and the bad column collect a fraction of their neighbours' signal.
    auto rowSignal = [&](int y) {
        double sum = 0;
        for (int x = 1000; x < 2000; ++x)
            sum += frame[at(x, y)] - s_synth->offsetMap()[at(x, y)];
        return sum / 1000;
    };
    for (int seam : defects.seamRows)
        EXPECT_NEAR(rowSignal(seam) / rowSignal(seam + 1), vd::kSeamRowGain, 0.05)
            << "seam row " << seam;
    int column = defects.defectiveColumn;
    int neighbour = column + 1;
    // The defective column is compared with the column to its right, at row 1500, with a single
    // pixel from each.
    double ratio = (frame[at(column, 1500)] - s_synth->offsetMap()[at(column, 1500)])
        / (frame[at(neighbour, 1500)] - s_synth->offsetMap()[at(neighbour, 1500)]);
    EXPECT_NEAR(ratio, vd::kDefectiveColumnGain, 0.1);
}

TEST_F(FrameSynthesisTest, PhantomAttenuatesAndPatternModeSendsThePattern)
{
    FrameRequest phantom;
    FrameRequest empty;
    empty.scene = vd::Scene::EmptyBeam;
    // The phantom blocks over half the beam at (1536, 1480) and none at (5, 5). Its expected value
    // there must fall at least 3000 ADU below the open beam.
    EXPECT_LT(s_synth->phantomTransmission()[at(1536, 1480)], 0.5);
    EXPECT_FLOAT_EQ(s_synth->phantomTransmission()[at(5, 5)], 1.0f);
    EXPECT_LT(s_synth->expectedValue(phantom, 1536, 1480),
              s_synth->expectedValue(empty, 1536, 1480) - 3000);

    FrameRequest pattern;
    pattern.pattern = true;
    pattern.dark = true;
    auto frame = s_synth->synthesize(pattern);
    for (int y : {0, 1, 511, 512, 3071})
        for (int x : {0, 1, 2047, 3071})
            EXPECT_EQ(frame[at(x, y)], (x + 5 * y) % 16384) << x << "," << y;
    // Every 997th pixel is checked against patternValue, with x and y recovered from the flat
    // index.
    for (std::size_t i = 0; i < frame.size(); i += 997)
        ASSERT_EQ(frame[i],
                  FrameSynthesizer::patternValue(int(i % kFrameWidth), int(i / kFrameWidth)));
}

} // namespace
