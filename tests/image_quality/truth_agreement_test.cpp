// The measured STP, MTF, NNPS, DQE and EI of the virtual detector's physical
// model against the model's exact truth, within the tolerances the detector
// engineer works to: MTF within 0.02 at 0.5, 1, 2 and 3 cycles/mm; NNPS within
// 5 % and DQE within 8 % from 0.5 to 3 cycles/mm, from 4 flat frames and 2
// edge frames per orientation at 2.5 µGy; EI within 5 % of 100 x kerma at 1,
// 2, 4 and 8 µGy. The frames are made in-process, as the panel would send
// them; every figure is printed on every run so runs can be compared.
#include <gtest/gtest.h>

#include "edge_scene.h"
#include "frame_synthesis.h"
#include "image_quality/detective_quantum_efficiency.h"
#include "image_quality/edge_mtf.h"
#include "image_quality/exposure_index.h"
#include "image_quality/noise_power.h"
#include "image_quality/signal_transfer.h"
#include "physical_panel.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

namespace iq = image_quality;

// At this kerma the four flats and both pairs of edge frames are made, and the DQE is computed.
constexpr double kNnpsKerma = 2.5; // µGy, the flats' and edges' level
// The dose rate is derived from the kerma wanted over this fixed period.
constexpr std::int32_t kExposurePeriodMs = 2500;

// Every figure from one measuring pass; mtf and dqe index 0 is the EdgeVertical scene and index 1
// is the Edge scene, matching scenes[] in measureEverything.
struct Measured {
    iq::SignalTransfer stp;
    iq::EdgeMtf mtf[2]; // edge-vertical, edge
    iq::NoisePower nnps;
    iq::FrequencyCurve dqe[2];
    std::vector<std::pair<double, double>> exposureIndex; // kerma, EI
};

class PhysicalFrames {
public:
    // The synthesizer is seeded with 11, so each run makes the same frames.
    PhysicalFrames() : m_panel(11) { }
    std::vector<std::uint16_t> make(vd::Scene scene, double kermaUGy,
                                    std::uint32_t frameNumber) const
    {
        vd::FrameRequest request;
        request.model = vd::PanelModel::Physical;
        request.scene = scene;
        request.exposurePeriodMs = kExposurePeriodMs;
        // doseRateForKerma turns the kerma wanted into a dose rate over kExposurePeriodMs, so
        // every frame is requested by kerma.
        request.doseRate = vd::doseRateForKerma(kermaUGy, kExposurePeriodMs);
        request.frameNumber = frameNumber;
        return m_panel.synthesize(request);
    }

private:
    vd::FrameSynthesizer m_panel;
};

// The view points into the vector without owning it, so the vector must outlive every use of the
// view.
iq::FrameView view(const std::vector<std::uint16_t>& frame)
{
    return {frame.data(), vd::kFrameWidth, vd::kFrameHeight};
}

// Each figure from the frames it needs, made one series at a time so that
// only a few frames are held at once.
Measured measureEverything()
{
    const PhysicalFrames frames;
    Measured m;
    // It is incremented before each frame, so the 15 frames (3 STP, 4 flats, 4 edges, 4 EI) get
    // the numbers 1 to 15, none twice.
    std::uint32_t frameNumber = 0;

    // The STP fit takes the exposure-region mean of empty-beam frames at 0.5, 2.5 and 10 µGy.
    std::vector<iq::StpPoint> points;
    for (double kerma : {0.5, 2.5, 10.0})
        points.push_back({kerma,
                          iq::exposureRegionMean(
                              view(frames.make(vd::Scene::EmptyBeam, kerma, ++frameNumber)))});
    auto stp = iq::fitSignalTransfer(points);
    EXPECT_TRUE(stp.ok()) << stp.error();
    m.stp = stp.value();

    {
        // The block frees the four flats once the NNPS is measured, before any edge frame is made.
        std::vector<std::vector<std::uint16_t>> flats;
        for (int i = 0; i < 4; ++i)
            flats.push_back(frames.make(vd::Scene::EmptyBeam, kNnpsKerma, ++frameNumber));
        std::vector<iq::FrameView> views;
        for (const auto& f : flats)
            views.push_back(view(f));
        // The fitted STP is passed so that the NNPS is worked out in kerma; meanSignal is
        // therefore in µGy.
        auto nnps = iq::measureNoisePower(views, &m.stp);
        EXPECT_TRUE(nnps.ok()) << nnps.error();
        m.nnps = nnps.value();
    }
    const vd::Scene scenes[2] = {vd::Scene::EdgeVertical, vd::Scene::Edge};
    for (int o = 0; o < 2; ++o) {
        const auto a = frames.make(scenes[o], kNnpsKerma, ++frameNumber);
        const auto b = frames.make(scenes[o], kNnpsKerma, ++frameNumber);
        // Each orientation's MTF comes from its own two edge frames, and both use the same STP.
        auto mtf = iq::measureEdgeMtf({view(a), view(b)}, &m.stp);
        EXPECT_TRUE(mtf.ok()) << mtf.error();
        m.mtf[o] = mtf.value();
        // Both DQE curves share the single NNPS and take the MTF of their own orientation.
        auto dqe = iq::detectiveQuantumEfficiency(m.mtf[o].mtf, m.nnps.nnps, kNnpsKerma);
        EXPECT_TRUE(dqe.ok()) << dqe.error();
        m.dqe[o] = dqe.value();
    }
    // The expected EI for each kerma is 100 × kerma, for example 800 at 8 µGy.
    for (double kerma : {1.0, 2.0, 4.0, 8.0}) {
        auto ei =
            iq::exposureIndex(view(frames.make(vd::Scene::EmptyBeam, kerma, ++frameNumber)), m.stp);
        EXPECT_TRUE(ei.ok()) << ei.error();
        m.exposureIndex.emplace_back(kerma, ei.value());
    }
    return m;
}

const Measured& measured()
{
    // Because the static is built on the first call, the frames are made once per run, and an
    // EXPECT failure inside is reported by whichever test calls measured() first.
    static const Measured m = measureEverything();
    return m;
}

bool inCheckedBand(double f)
{
    // The 1e-9 margin keeps frequencies that come out a little off 0.5 or 3.0 inside the band.
    return f >= 0.5 - 1e-9 && f <= 3.0 + 1e-9;
}

TEST(TruthAgreement, SignalTransferIsTheModelsLine)
{
    const auto& stp = measured().stp;
    std::printf("STP: offset %.3f ADU, gain %.3f ADU/uGy, r^2 %.8f (model: %.1f, %.1f)\n",
                stp.offsetAdu, stp.gainAduPerUGy, stp.rSquared, vd::kNominalOffset,
                vd::kConversionGain);
    // The gain must be within 0.5 % of the model's and the offset within 2 ADU.
    EXPECT_NEAR(stp.gainAduPerUGy, vd::kConversionGain, 0.005 * vd::kConversionGain);
    EXPECT_NEAR(stp.offsetAdu, vd::kNominalOffset, 2.0);
}

TEST(TruthAgreement, MtfWithinTwoHundredthsInBothOrientations)
{
    const char* names[2] = {"edge-vertical (along rows)", "edge (along columns)"};
    const iq::EdgeOrientation expected[2] = {iq::EdgeOrientation::Vertical,
                                             iq::EdgeOrientation::Horizontal};
    for (int o = 0; o < 2; ++o) {
        const auto& mtf = measured().mtf[o];
        EXPECT_EQ(mtf.orientation, expected[o]) << names[o];
        // The sign of the angle is not checked: the edge may lean either way.
        EXPECT_NEAR(std::abs(mtf.angleDegrees), vd::kEdgeAngleDegrees, 0.05) << names[o];
        std::printf("MTF %s, edge at %.3f degrees\n  f/mm   truth  measured  diff\n", names[o],
                    mtf.angleDegrees);
        for (double f : {0.5, 1.0, 2.0, 3.0}) {
            const double truth = vd::truthMtf(f);
            const double value = *iq::valueAt(mtf.mtf, f);
            std::printf("  %.2f  %.4f  %.4f  %+.4f\n", f, truth, value, value - truth);
            EXPECT_NEAR(value, truth, 0.02) << names[o] << " at " << f << " cycles/mm";
        }
    }
}

TEST(TruthAgreement, NnpsWithinFivePercentFromHalfToThreeCyclesPerMm)
{
    const auto& nnps = measured().nnps;
    std::printf("NNPS at %.2f uGy from %d regions, mean %.4f uGy\n  f/mm   truth (mm^2)  measured  "
                "   ratio\n",
                kNnpsKerma, nnps.regions, nnps.meanSignal);
    // worst is the largest |ratio − 1| in the band, printed after the table for comparing runs.
    double worst = 0;
    for (std::size_t i = 0; i < nnps.nnps.frequencyPerMm.size(); ++i) {
        const double f = nnps.nnps.frequencyPerMm[i];
        if (!inCheckedBand(f))
            continue;
        const double truth = vd::truthNnps(f, kNnpsKerma);
        // Each band frequency is checked as a ratio, so the 5 % bound is relative to the model's
        // NNPS.
        const double ratio = nnps.nnps.value[i] / truth;
        worst = std::max(worst, std::abs(ratio - 1));
        std::printf("  %.2f  %.5e  %.5e  %.4f\n", f, truth, nnps.nnps.value[i], ratio);
        EXPECT_NEAR(ratio, 1.0, 0.05) << "at " << f << " cycles/mm";
    }
    std::printf("NNPS worst deviation %.2f %%\n", 100 * worst);
}

TEST(TruthAgreement, DqeWithinEightPercentFromHalfToThreeCyclesPerMm)
{
    for (int o = 0; o < 2; ++o) {
        const auto& dqe = measured().dqe[o];
        std::printf("DQE at %.2f uGy, %s edge\n  f/mm   truth   measured  ratio\n", kNnpsKerma,
                    o == 0 ? "vertical" : "horizontal");
        for (std::size_t i = 0; i < dqe.frequencyPerMm.size(); ++i) {
            const double f = dqe.frequencyPerMm[i];
            if (!inCheckedBand(f))
                continue;
            const double truth = vd::truthDqe(f, kNnpsKerma);
            const double ratio = dqe.value[i] / truth;
            std::printf("  %.2f  %.4f  %.4f  %.4f\n", f, truth, dqe.value[i], ratio);
            EXPECT_NEAR(ratio, 1.0, 0.08) << "at " << f << " cycles/mm";
        }
    }
}

TEST(TruthAgreement, ExposureIndexIsLinearInKerma)
{
    std::printf("EI  kerma/uGy  expected  measured  deviation\n");
    for (const auto& [kerma, ei] : measured().exposureIndex) {
        std::printf("    %.1f  %.1f  %.2f  %+.2f %%\n", kerma, 100 * kerma, ei,
                    100 * (ei / (100 * kerma) - 1));
        // The bound is 5 % of the expected EI, so ±40 at 8 µGy and ±5 at 1 µGy.
        EXPECT_NEAR(ei, 100 * kerma, 0.05 * 100 * kerma) << kerma << " uGy";
    }
}

} // namespace
