// The image-quality figures from their frames, as the Detector QA work and
// "vela-frame qa" compute them, as multiples of one frame copy in the same
// run: the STP from a dose series of 4 flats, the NNPS from 4 flats, the MTF
// from 2 edge frames, the DQE from the two curves, and the exposure index of
// one frame (goal: under 2 copies, so it costs nothing beside an exposure).
// The frames are the virtual detector's physical model at 2.5 µGy (the
// series at 0.5 to 10), made once before anything is timed.
#include <cstdlib>
#include <vector>

#include "bench/support/frame_copy_ratio.h"
#include "frame_synthesis.h"
#include "image_quality/detective_quantum_efficiency.h"
#include "image_quality/edge_mtf.h"
#include "image_quality/exposure_index.h"
#include "image_quality/noise_power.h"
#include "image_quality/signal_transfer.h"
#include "image_quality/value_of_interest.h"
#include "physical_panel.h"

namespace {

namespace iq = image_quality;

struct Frames {
    std::vector<std::vector<std::uint16_t>> series, flats, edges;
    std::vector<double> seriesKerma{0.5, 2.5, 5.0, 10.0};
    iq::SignalTransfer stp;
    iq::FrequencyCurve mtf, nnps;

    Frames()
    {
        const vd::FrameSynthesizer panel(1);
        std::uint32_t frameNumber = 0;
        auto make = [&](vd::Scene scene, double kerma) {
            vd::FrameRequest request;
            request.model = vd::PanelModel::Physical;
            request.scene = scene;
            request.doseRate = vd::doseRateForKerma(kerma, request.exposurePeriodMs);
            request.frameNumber = ++frameNumber;
            return panel.synthesize(request);
        };
        for (double kerma : seriesKerma)
            series.push_back(make(vd::Scene::EmptyBeam, kerma));
        for (int i = 0; i < 4; ++i)
            flats.push_back(make(vd::Scene::EmptyBeam, 2.5));
        for (int i = 0; i < 2; ++i)
            edges.push_back(make(vd::Scene::EdgeVertical, 2.5));
        stp = fitStp();
        mtf = iq::measureEdgeMtf(views(edges), &stp).value().mtf;
        nnps = iq::measureNoisePower(views(flats), &stp).value().nnps;
    }

    static std::vector<iq::FrameView> views(const std::vector<std::vector<std::uint16_t>>& frames)
    {
        std::vector<iq::FrameView> out;
        for (const auto& f : frames)
            out.push_back({f.data(), vd::kFrameWidth, vd::kFrameHeight});
        return out;
    }

    iq::SignalTransfer fitStp() const
    {
        std::vector<iq::StpPoint> points;
        for (std::size_t i = 0; i < series.size(); ++i)
            points.push_back(
                {seriesKerma[i],
                 iq::exposureRegionMean({series[i].data(), vd::kFrameWidth, vd::kFrameHeight})});
        auto fit = iq::fitSignalTransfer(points);
        if (!fit.ok())
            std::abort();
        return fit.value();
    }
};

Frames& frames()
{
    static Frames f;
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    frames(); // made before anything is timed
    bench::addTimed("STP from 4 flats", [] { frames().fitStp(); });
    bench::addTimed("NNPS from 4 flats", [] {
        if (!iq::measureNoisePower(Frames::views(frames().flats), &frames().stp).ok())
            std::abort();
    })->Iterations(3);
    bench::addTimed("MTF from 2 edge frames", [] {
        if (!iq::measureEdgeMtf(Frames::views(frames().edges), &frames().stp).ok())
            std::abort();
    })->Iterations(3);
    bench::addTimed("DQE from MTF and NNPS", [] {
        if (!iq::detectiveQuantumEfficiency(frames().mtf, frames().nnps, 2.5).ok())
            std::abort();
    });
    bench::addTimed("EI of one exposure", [] {
        const auto& frame = frames().flats[0];
        if (!iq::exposureIndex({frame.data(), vd::kFrameWidth, vd::kFrameHeight}, frames().stp)
                 .ok())
            std::abort();
    });
    // What the console does after each corrected exposure.
    bench::addTimed("EI of one exposure, the console's value of interest", [] {
        const auto& frame = frames().flats[0];
        const std::uint16_t value =
            iq::valueOfInterest({frame.data(), vd::kFrameWidth, vd::kFrameHeight});
        if (!(frames().stp.kermaOf(value) > 0))
            std::abort();
    });
    return bench::runMain(argc, argv);
}
