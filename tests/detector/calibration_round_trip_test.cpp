// The calibration round trip against the virtual detector on loopback: bright
// frames of an empty beam at three doses and a dark frame captured into the
// calibration folder, then exposures corrected with them and compared with
// what the detector model put into them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "calibration/calibration_files.h"
#include "resources/acquisition_ids.h"
#include "resources/setting_ids.h"
#include "tests/detector/flat_field_model.h"
#include "tests/detector/virtual_detector_fixture.h"
#include "tests/support/drive_files.h"

namespace {

using acquisition_ids::kIdAcquisition;

constexpr size_t kPixels = vd::kFramePixels;

class CalibrationRoundTrip : public VirtualDetectorConsole {
protected:
    CAcquisition& acquisition() { return m_window->acquisitionPage(); }
    DetectorLink& link() { return m_window->link(); }

    // What "Get Bright" and "Get Dark" do: the registers with option F6 clear
    // for an exposure or set for a dark frame, the capture mode and the ready
    // command. Waits until the pipeline has stored the frame.
    void capture(int32_t mode)
    {
        const RegisterWords words = m_window->settingPage().ReadRegisterWords();
        const uint32_t option =
            mode == ACQ_DARK ? acquisition().ReadOptionSetF6() : acquisition().ReadOptionClearF6();
        const int32_t unit = link().m_nUnitID;
        m_module.SetConfig(unit, words.GateMode, words.GateTimingValue, words.GateTiming,
                           words.ReadyTiming, words.ELTiming, words.ChargeTiming, words.IRCustom,
                           option);
        link().m_nAcqMode = mode;
        const ReadyCommandRecord ready = acquisition().GetReadyCommand();
        m_module.SetReadyCommand(unit, ready.ledLower, ready.ledUpper, ready.imageMode, ready.act,
                                 ready.hsm, ready.readyToStart);
        ASSERT_TRUE(pumpUntil([&] { return link().m_nAcqMode == ACQ_NORMAL; }))
            << log().join(" | ").toStdString();
    }

    // "Acquisition"; waits until its frame has been handled.
    void expose()
    {
        const int before = log().count("Recv Image Success");
        acquisition().SendCommand(kIdAcquisition);
        ASSERT_TRUE(pumpUntil([&] { return log().count("Recv Image Success") > before; }))
            << log().join(" | ").toStdString();
        m_window->framePipeline().finishWrites(); // the raw file is written off the handler
    }

    // The frame the detector sent last, as the model made it.
    std::vector<uint16_t> lastSent()
    {
        return m_detector->synthesizer().synthesize(*m_detector->lastFrame());
    }

    static const uint16_t* pixels(const uint8_t* buffer)
    {
        return reinterpret_cast<const uint16_t*>(buffer);
    }
};

using flat_field::Spread;
using flat_field::spreadOf;

TEST_F(CalibrationRoundTrip, CapturesBuildTheFolderAndExposuresAreCorrectedWithTheNearestBright)
{
    waitForStartUp();
    ASSERT_GE(link().m_nUnitID, 0);
    std::filesystem::create_directories(paths::toHostPath(calibration::kCalibrationFolder));
    {
        std::ofstream source(paths::toHostPath(calibration::kCorrectionSourcePath));
        source << calibration::kCalibrationFolder;
    }
    const vd::FrameSynthesizer& model = m_detector->synthesizer();

    // Flat fields at 4000, 8000 and 12000 ADU above the offset (2500 ms of
    // 1.6, 3.2 and 4.8 ADU a ms), and the dark frame.
    m_window->settingPage().SetDlgItemText(setting_ids::kIdExposePeriod, "2500");
    m_detector->setScene(vd::Scene::EmptyBeam);
    std::vector<std::vector<uint16_t>> brights;
    for (double doseRate : {1.6, 3.2, 4.8}) {
        m_detector->setDoseRate(doseRate);
        capture(ACQ_BRIGHT);
        brights.push_back(lastSent());
    }
    capture(ACQ_DARK);
    ASSERT_TRUE(m_detector->lastFrame()->dark);
    const std::vector<uint16_t> dark = lastSent();
    ASSERT_TRUE(m_services.boxes().shown().empty());

    // The folder: the three bright frames as they came, listed by level, and
    // the dark frame.
    const QStringList listed = m_window->calibrationPage().store().brightList();
    ASSERT_EQ(listed.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(drive_files::readFrame(calibration::InFolder(calibration::kCalibrationFolder,
                                                               listed[i].toStdString())),
                  brights[size_t(i)])
            << listed[i].toStdString();
    }
    EXPECT_EQ(
        drive_files::readFrame(calibration::InFolder(calibration::kCalibrationFolder, "DARK.raw")),
        dark);
    EXPECT_EQ(m_window->calibrationPage().store().darkIndicator(), "EXIST");

    std::vector<uint16_t> beforeAveraging;
    keepFrameBeforeAveraging(*m_window, beforeAveraging);

    // An empty beam at the middle dose. Its 90th-percentile level (about
    // 1000 + 8000 x 0.97) lies within 1000 of the middle bright's median
    // (about 1000 + 8000 x 0.87) and over 2500 from the others.
    m_detector->setDoseRate(3.2);
    expose();
    ASSERT_TRUE(m_services.boxes().shown().empty())
        << m_services.boxes().texts().join(" | ").toStdString();
    ASSERT_TRUE(
        std::equal(brights[1].begin(), brights[1].end(), pixels(acquisition().frames().bright())));
    const vd::FrameRequest request = *m_detector->lastFrame();
    const double signal =
        vd::FrameSynthesizer::signalForExposure(request.exposurePeriodMs, request.doseRate);

    const std::vector<bool> live = flat_field::respondingPixels(model);
    const double m = flat_field::correctionScale(brights[1], dark);
    const auto pixelVariance = [&](size_t i, double transmission) {
        return flat_field::correctedVariance(model, i, signal, m, transmission);
    };
    const double predicted =
        std::sqrt(spreadOf(live, [&](size_t i) { return pixelVariance(i, 1.0); }).mean);
    const Spread flat = spreadOf(live, [&](size_t i) { return double(beforeAveraging[i]); });
    std::printf("empty beam: mean %.1f (2M %.1f), non-uniformity %.2f, predicted %.2f\n", flat.mean,
                2 * m, flat.sd, predicted);
    EXPECT_NEAR(flat.mean, 2 * m, 0.001 * 2 * m);
    EXPECT_LE(flat.sd, 1.1 * predicted);
    EXPECT_GE(flat.sd, 0.9 * predicted); // the prediction is the noise, not a loose bound

    // The phantom at the same dose, corrected, rotated (by 0), written and
    // shown: 2 M T against the model's transmission T. Before the averaging
    // the difference is the noise predicted as above for a raw signal of T s;
    // the averaging only lowers it.
    m_detector->setScene(vd::Scene::Phantom);
    expose();
    ASSERT_TRUE(m_services.boxes().shown().empty());
    ASSERT_TRUE(
        std::equal(brights[1].begin(), brights[1].end(), pixels(acquisition().frames().bright())));
    const uint16_t* corrected = pixels(acquisition().frames().image());
    EXPECT_EQ(drive_files::readFrame("C:\\newimage.raw"),
              std::vector<uint16_t>(corrected, corrected + kPixels));
    const auto& transmission = model.phantomTransmission();
    const double phantomPredicted = std::sqrt(
        spreadOf(live, [&](size_t i) { return pixelVariance(i, double(transmission[i])); }).mean);
    const Spread residual = spreadOf(live, [&](size_t i) {
        return double(beforeAveraging[i]) - 2 * m * double(transmission[i]);
    });
    const Spread shown = spreadOf(
        live, [&](size_t i) { return double(corrected[i]) - 2 * m * double(transmission[i]); });
    std::printf("phantom: residual %.2f +- %.2f before averaging, %.2f +- %.2f after; "
                "predicted %.2f\n",
                residual.mean, residual.sd, shown.mean, shown.sd, phantomPredicted);
    EXPECT_LE(residual.rms, 1.1 * phantomPredicted);
    EXPECT_GE(residual.rms, 0.9 * phantomPredicted);
    EXPECT_LE(shown.rms, residual.rms);
    EXPECT_NEAR(shown.mean, 0, 0.001 * 2 * m); // a gain error would be percents
}

} // namespace
