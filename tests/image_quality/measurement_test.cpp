// The measurement library on small, exactly known inputs: the Fourier
// transform against the plain sum, the STP fit and its file, and the reasons
// each figure gives when its frames or curves cannot give it.
#include <gtest/gtest.h>

#include "image_quality/detective_quantum_efficiency.h"
#include "image_quality/edge_mtf.h"
#include "image_quality/exposure_index.h"
#include "image_quality/fourier_transform.h"
#include "image_quality/noise_power.h"
#include "image_quality/signal_transfer.h"

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

namespace {

namespace iq = image_quality;

// The forward transform works in place on every stride-th element and must match the unnormalised
// direct sum X_k = Σ x_j·e^(−2πi·kj/n) at each index; the elements between the strided ones are
// filled too but never checked.
TEST(FourierTransform, MatchesTheDirectSumAtEveryLengthAndStride)
{
    // A fixed seed gives the same inputs on every run, so a failure at a given length, stride and
    // index can be reproduced.
    std::mt19937 random(5);
    std::normal_distribution<double> normal;
    for (int n : {2, 8, 256}) {
        for (int stride : {1, 3}) {
            std::vector<std::complex<double>> data(std::size_t(n * stride));
            for (auto& v : data)
                v = {normal(random), normal(random)};
            // The input is copied first because forward() overwrites data with the spectrum.
            const auto input = data;
            iq::FourierTransform(n).forward(data.data(), stride);
            for (int k = 0; k < n; ++k) {
                std::complex<double> sum;
                for (int j = 0; j < n; ++j)
                    sum +=
                        input[std::size_t(j * stride)] * std::polar(1.0, -2.0 * M_PI * k * j / n);
                // The check is the distance in the complex plane, so real and imaginary errors
                // count together.
                EXPECT_NEAR(std::abs(data[std::size_t(k * stride)] - sum), 0.0, 1e-9)
                    << "length " << n << " stride " << stride << " index " << k;
            }
        }
    }
}

// Three points exactly on 1200 + 800·K (0.5 → 1600, 4 → 4400); kermaOf inverts the line: (3600 −
// 1200) / 800 = 3 µGy.
TEST(SignalTransfer, FitsTheLineAndReadsBackItsFile)
{
    // 1200 + 800 K exactly: the fit gives the line and r² 1.
    auto stp = iq::fitSignalTransfer({{0.5, 1600}, {1, 2000}, {4, 4400}});
    ASSERT_TRUE(stp.ok()) << stp.error();
    EXPECT_NEAR(stp.value().offsetAdu, 1200, 1e-9);
    EXPECT_NEAR(stp.value().gainAduPerUGy, 800, 1e-9);
    EXPECT_NEAR(stp.value().rSquared, 1, 1e-12);
    EXPECT_NEAR(stp.value().kermaOf(3600), 3, 1e-12);

    // The written file holds the fitted input points, not the line, under the kerma_ugy,mean_adu
    // header, with no trailing zeros.
    const std::string csv = iq::signalTransferCsv(stp.value());
    EXPECT_EQ(csv, "kerma_ugy,mean_adu\n0.5,1600\n1,2000\n4,4400\n");
    auto back = iq::parseSignalTransferCsv(csv);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_NEAR(back.value().gainAduPerUGy, 800, 1e-9);
    // A physicist's hand-typed file: spaces, CR LF, blank lines, columns swapped.
    auto typed = iq::parseSignalTransferCsv("mean_adu, kerma_ugy\r\n\r\n1000 , 0\r\n3500, 2.5\r\n");
    ASSERT_TRUE(typed.ok()) << typed.error();
    EXPECT_NEAR(typed.value().gainAduPerUGy, 1000, 1e-9);
}

TEST(SignalTransfer, RefusesWhatNoLineCanBeFittedTo)
{
    const struct {
        const char* name;
        const char* csv;
        const char* reason;
    } cases[] = {
        {"one point", "kerma_ugy,mean_adu\n1,2000\n", "two kerma values or more"},
        {"one kerma twice", "kerma_ugy,mean_adu\n1,2000\n1,2010\n", "two different kerma"},
        {"falling", "kerma_ugy,mean_adu\n1,2000\n2,1500\n", "does not rise"},
        {"negative kerma", "kerma_ugy,mean_adu\n-1,500\n2,3000\n", "0 or more"},
        {"not a number", "kerma_ugy,mean_adu\n1,2000\n2,abc\n", "line 3: 'abc' is not a number"},
        {"short row", "kerma_ugy,mean_adu\n1,2000\n2\n", "line 3 has 1 fields, not 2"},
        {"other columns", "frequency_mm,mtf\n1,0.5\n2,0.3\n", "no kerma_ugy and mean_adu"},
        {"header only", "kerma_ugy,mean_adu\n", "no rows"},
        {"infinite", "kerma_ugy,mean_adu\n1,2000\n2,inf\n", "not a number"},
    };
    for (const auto& c : cases) {
        auto stp = iq::parseSignalTransferCsv(c.csv);
        // The test stops at the first accepted file, before error() is read from a result that has
        // no error.
        ASSERT_FALSE(stp.ok()) << c.name;
        EXPECT_NE(stp.error().find(c.reason), std::string::npos) << c.name << ": " << stp.error();
    }
}

// A small frame for the refusals: uniform, or with a step edge.
std::vector<std::uint16_t> smallFrame(int side, double tiltDegrees, bool edge)
{
    // The frame is uniform at 3000 ADU; with an edge, pixels right of a line through the centre,
    // tilted by tiltDegrees, drop to 1100, so at 0 degrees the edge lies exactly on a column.
    std::vector<std::uint16_t> frame(std::size_t(side) * std::size_t(side), 3000);
    if (edge)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                if (x > side / 2 + (y - side / 2) * std::tan(tiltDegrees * M_PI / 180))
                    frame[std::size_t(y) * std::size_t(side) + std::size_t(x)] = 1100;
    return frame;
}

TEST(Figures, GiveTheReasonWhenTheirInputCannotGiveThem)
{
    // The 256-pixel frames fit the analysis side of 256 set below, and the 300-pixel frame differs
    // in size from them.
    const auto flat = smallFrame(256, 0, false);
    const auto square = smallFrame(256, 0, true);
    const auto bigger = smallFrame(300, 0, false);
    const iq::FrameView flatView{flat.data(), 256, 256}, squareView{square.data(), 256, 256},
        biggerView{bigger.data(), 300, 300};
    iq::EdgeSettings edge;
    edge.analysisSide = 256;
    iq::NoisePowerSettings noise;
    noise.analysisSide = 256;
    auto expectReason = [](const std::string& error, const char* reason) {
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    };

    // The calls without settings use the default analysis side, which a 256-pixel frame is too
    // small for; the others pass 256 so that the later checks are reached.
    expectReason(iq::measureEdgeMtf({}, nullptr, edge).error(), "at least one edge frame");
    expectReason(iq::measureEdgeMtf({flatView, biggerView}, nullptr, edge).error(),
                 "differ in size");
    expectReason(iq::measureEdgeMtf({flatView}, nullptr).error(),
                 "smaller than the MTF analysis area");
    expectReason(iq::measureEdgeMtf({flatView}, nullptr, edge).error(), "no straight edge");
    expectReason(iq::measureEdgeMtf({squareView}, nullptr, edge).error(), "must be tilted");

    expectReason(iq::measureNoisePower({}, nullptr, noise).error(), "at least one flat frame");
    expectReason(iq::measureNoisePower({flatView, biggerView}, nullptr, noise).error(),
                 "differ in size");
    expectReason(iq::measureNoisePower({flatView}, nullptr).error(),
                 "smaller than the NNPS analysis area");
    // The fit gives offset 3000 and gain 1000, so a flat frame at 3000 ADU carries no signal above
    // the offset; the same calibration gives the "no exposure" refusal of the exposure index.
    const auto offsetOnly = iq::fitSignalTransfer({{0, 3000}, {1, 4000}});
    expectReason(iq::measureNoisePower({flatView}, &offsetOnly.value(), noise).error(),
                 "not above zero");

    // Each curve is frequencies, then values: the MTF has no value at 1.5, where the NNPS has one,
    // and zeroNnps is 0 at 0.5.
    const iq::FrequencyCurve mtf{{0.5, 1.0}, {0.9, 0.8}}, nnps{{0.5, 1.0, 1.5}, {1e-5, 1e-5, 1e-5}},
        zeroNnps{{0.5}, {0.0}};
    expectReason(iq::detectiveQuantumEfficiency(mtf, nnps, 0).error(), "above 0");
    expectReason(iq::detectiveQuantumEfficiency(mtf, nnps, 2.5).error(), "no value at 1.5");
    expectReason(iq::detectiveQuantumEfficiency(mtf, zeroNnps, 2.5).error(), "not above 0 at 0.5");

    expectReason(iq::exposureIndex(flatView, offsetOnly.value()).error(), "no exposure");
}

// In the central third (100..199) each of 0..99 appears 100 times; the lower of the two middle
// values in sorted order is 49.
TEST(ExposureIndex, MedianOfTheCentralThirdThroughTheCalibration)
{
    // 300 x 300: the central 100 x 100 holds 0..99 in each row, so the median
    // is 49 (the lower middle of an even count); the border is far brighter
    // and must not count.
    std::vector<std::uint16_t> frame(300 * 300, 60000);
    for (int y = 100; y < 200; ++y)
        for (int x = 100; x < 200; ++x)
            frame[std::size_t(y) * 300 + std::size_t(x)] = std::uint16_t(x - 100);
    const iq::FrameView view{frame.data(), 300, 300};
    EXPECT_EQ(iq::exposureRegionMedian(view), 49);
    // Through 9 + 10 K: 49 is 4 µGy, EI 400.
    const auto stp = iq::fitSignalTransfer({{0, 9}, {1, 19}});
    auto ei = iq::exposureIndex(view, stp.value());
    ASSERT_TRUE(ei.ok()) << ei.error();
    EXPECT_NEAR(ei.value(), 400, 1e-9);
}

} // namespace
