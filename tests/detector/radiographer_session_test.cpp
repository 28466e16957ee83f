// A radiographer's whole first session as one test: a workstation set up by
// the installer's first-run step, the console against the virtual detector
// on loopback through the real module library, driven through its controls
// (buttons clicked, boxes ticked) with the X-ray generator set over the
// detector's control channel. Start-up; three empty-beam brights and a dark
// from the Calibration page; BPM Generate; an empty beam and a phantom
// exposure with every correction, "G-Filter" and rotation 90; Save BMP; Save
// Value and Load Value; Disconnect and Connect; the detector dropping the
// connection mid-frame and the console coming back. The corrected frames are
// checked against the detector model's truth.
#include <QAbstractButton>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "calibration/calibration_files.h"
#include "control_channel.h"
#include "control_client.h"
#include "registers/parameter_file.h"
#include "resources/acquisition_ids.h"
#include "resources/calibration_ids.h"
#include "resources/main_window_ids.h"
#include "resources/setting_ids.h"
#include "tests/detector/flat_field_model.h"
#include "tests/detector/virtual_detector_fixture.h"
#include "tests/support/drive_files.h"

namespace {

namespace fs = std::filesystem;
using flat_field::Spread;
using flat_field::spreadOf;
constexpr size_t kPixels = vd::kFramePixels;
constexpr int kSide = vd::kFrameWidth;
const std::string kOutputFile = "C:\\newimage.raw"; // the Acquisition page's proposal

size_t at(int x, int y)
{
    return size_t(y) * kSide + size_t(x);
}

class RadiographerSession : public GeneratorConsole {
protected:
    void prepareDriveC() override
    {
        // As the README's run command leaves a new workstation.
        const std::string command = std::string(VELA_SOURCE_DIR)
            + "/scripts/first-run.sh --drive-c '" + paths::driveFolder('C').string()
            + "' >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // A click of the mouse on a button, check box or radio button.
    static void click(Dialog& dialog, int id)
    {
        auto* button = qobject_cast<QAbstractButton*>(dialog.GetDlgItem(id));
        ASSERT_NE(button, nullptr) << id;
        button->click();
    }
    static void tick(Dialog& dialog, int id, bool checked)
    {
        if (dialog.IsChecked(id) != checked)
            click(dialog, id);
    }

    // Waits until the log holds `text` once more than `before` times.
    void waitForLine(const QString& text, int before)
    {
        ASSERT_TRUE(pumpUntil([&] { return log().count(text) > before; }))
            << "no further \"" << text.toStdString() << "\": " << log().join(" | ").toStdString();
    }

    void capture(int button)
    {
        const int before = int(log().count("Recv Image Success"));
        click(m_window->calibrationPage(), button);
        waitForLine("Recv Image Success", before);
        ASSERT_TRUE(pumpUntil([&] { return m_window->link().m_nAcqMode == ACQ_NORMAL; }));
    }

    void expose()
    {
        const int before = int(log().count("Recv Image Success"));
        click(m_window->acquisitionPage(), acquisition_ids::kIdAcquisition);
        waitForLine("Recv Image Success", before);
        m_window->framePipeline().finishWrites(); // the raw file is written off the handler
        ASSERT_TRUE(m_services.boxes().shown().empty())
            << m_services.boxes().texts().join(" | ").toStdString();
    }

    std::vector<uint16_t> lastSent() const
    {
        return m_detector->synthesizer().synthesize(*m_detector->lastFrame());
    }
    const uint16_t* workingFrame() const
    {
        return reinterpret_cast<const uint16_t*>(m_window->acquisitionPage().frames().image());
    }
};

TEST_F(RadiographerSession, FromFirstStartToAnExposureThatSurvivesADroppedDetector)
{
    using namespace calibration_ids;
    using namespace acquisition_ids;
    using namespace setting_ids;
    using namespace main_window_ids;

    // Start-up: the delivered words from the first-run set-up, connected and
    // initialised.
    waitForStartUp();
    EXPECT_EQ(log().mid(0, 1), QStringList{"Load Value Completed."});
    EXPECT_TRUE(logged("Connect Success"));
    CSetting& setting = m_window->settingPage();
    ASSERT_EQ(setting.GetDlgItemText(kIdExposePeriod), "2500");

    // Calibration from the page: flat fields at about 4000, 8000 and 12000
    // counts above the offset, the dark frame, the bad pixel map.
    CCalibration& calibration = m_window->calibrationPage();
    ASSERT_TRUE(m_generator.setScene(vd::Scene::EmptyBeam)) << m_generator.lastError();
    std::vector<std::vector<uint16_t>> brights;
    for (double doseRate : {1.6, 3.2, 4.8}) {
        ASSERT_TRUE(m_generator.setDoseRate(doseRate)) << m_generator.lastError();
        capture(kIdGetBright);
        brights.push_back(lastSent());
    }
    capture(kIdGetDark);
    const std::vector<uint16_t> dark = lastSent();
    EXPECT_EQ(log().count("Get Bright!"), 3);
    EXPECT_EQ(log().count("Get Dark!"), 1);
    const int generated = int(log().count("BPM Generated!!"));
    click(calibration, kIdBpmGenerate);
    waitForLine("BPM Generated!!", generated);
    ASSERT_TRUE(m_services.boxes().shown().empty())
        << m_services.boxes().texts().join(" | ").toStdString();

    // The calibration folder: the brights as they came, named and listed by
    // level, the dark frame, the map, the list file naming the brights.
    const std::string folder = calibration::kCalibrationFolder;
    const QStringList listed = calibration.store().brightList();
    ASSERT_EQ(listed.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(drive_files::readFrame(calibration::InFolder(folder, listed[i].toStdString())),
                  brights[size_t(i)])
            << listed[i].toStdString();
    EXPECT_EQ(drive_files::readFrame(calibration::InFolder(folder, "DARK.raw")), dark);
    const std::vector<uint16_t> map =
        drive_files::readFrame(calibration::InFolder(folder, "BPM.raw"));
    ASSERT_EQ(map.size(), kPixels);
    EXPECT_EQ(drive_files::readText(calibration::InFolder(folder, "Bright_List.txt")),
              (listed.join("\n") + "\n").toStdString());
    EXPECT_EQ(calibration.GetDlgItemText(kIdDarkIndicator), "EXIST");
    EXPECT_EQ(calibration.GetDlgItemText(kIdBpmIndicator), "EXIST");

    // Every dead and hot pixel away from the edges is in the map.
    const vd::FrameSynthesizer& model = m_detector->synthesizer();
    const vd::Defects& defects = model.defects();
    std::vector<vd::PixelPosition> stuck;
    for (const auto& list : {defects.deadPixels, defects.hotPixels})
        for (const vd::PixelPosition& p : list)
            if (p.x >= 64 && p.y >= 64 && p.x < kSide - 64 && p.y < kSide - 64)
                stuck.push_back(p);
    ASSERT_FALSE(stuck.empty());
    for (const vd::PixelPosition& p : stuck)
        EXPECT_NE(map[at(p.x, p.y)], 0) << p.x << ", " << p.y;

    // An empty beam at the middle dose with every correction: flat within
    // the noise the frames' randomness predicts. The frame is taken before the
    // library's noise averaging, whose effect no simple model predicts.
    CAcquisition& acquisition = m_window->acquisitionPage();
    for (int id : {kIdGainCorrection, kIdOffsetCorrection, kIdBpmCorrection})
        tick(acquisition, id, true);
    tick(acquisition, kIdGFilter, false);
    std::vector<uint16_t> beforeAveraging;
    keepFrameBeforeAveraging(*m_window, beforeAveraging);
    ASSERT_TRUE(m_generator.setDoseRate(3.2));
    expose();
    const vd::FrameRequest request = *m_detector->lastFrame();
    const double signal =
        vd::FrameSynthesizer::signalForExposure(request.exposurePeriodMs, request.doseRate);
    const double m = flat_field::correctionScale(brights[1], dark);
    // The map's pixels are filled from their neighbours, which the model of
    // a corrected pixel does not cover; the stuck ones are checked below.
    std::vector<bool> sound = flat_field::respondingPixels(model);
    for (size_t i = 0; i < kPixels; ++i)
        sound[i] = sound[i] && map[i] == 0;
    const double predicted =
        std::sqrt(spreadOf(sound, [&](size_t i) {
                      return flat_field::correctedVariance(model, i, signal, m, 1.0);
                  }).mean);
    const Spread flat = spreadOf(sound, [&](size_t i) { return double(beforeAveraging[i]); });
    std::printf("empty beam: mean %.1f (2M %.1f), non-uniformity %.2f, predicted %.2f\n", flat.mean,
                2 * m, flat.sd, predicted);
    EXPECT_NEAR(flat.mean, 2 * m, 0.001 * 2 * m);
    EXPECT_LE(flat.sd, 1.1 * predicted);
    // The stuck pixels, mended from their neighbours, keep within that noise.
    double worst = 0;
    for (const vd::PixelPosition& p : stuck)
        worst = std::max(worst, std::abs(beforeAveraging[at(p.x, p.y)] - flat.mean) / flat.sd);
    std::printf("worst stuck pixel after correction: %.2f sd off\n", worst);
    EXPECT_LT(worst, 6.0);

    // The phantom with "G-Filter" and rotation 90: written and shown turned a
    // quarter clockwise (row r, column c goes to row c, column side-1-r), at
    // 2 M T of the model's transmission T, with less noise than unfiltered.
    tick(acquisition, kIdGFilter, true);
    click(acquisition, kIdRotate90);
    ASSERT_TRUE(m_generator.setScene(vd::Scene::Phantom));
    expose();
    const std::vector<uint16_t> written = drive_files::readFrame(kOutputFile);
    ASSERT_EQ(written.size(), kPixels);
    EXPECT_EQ(std::memcmp(written.data(), workingFrame(), kPixels * 2), 0);
    const std::vector<float>& transmission = model.phantomTransmission();
    const auto residualTurnedBy = [&](bool clockwise) {
        return spreadOf(sound, [&](size_t i) {
            const int r = int(i / kSide), c = int(i % kSide);
            const size_t turned = clockwise ? at(kSide - 1 - r, c) : at(r, kSide - 1 - c);
            return double(workingFrame()[turned]) - 2 * m * double(transmission[i]);
        });
    };
    const Spread phantom = residualTurnedBy(true);
    const Spread otherWay = residualTurnedBy(false);
    const double unfiltered = std::sqrt(spreadOf(sound, [&](size_t i) {
                                            return flat_field::correctedVariance(
                                                model, i, signal, m, double(transmission[i]));
                                        }).mean);
    std::printf("phantom turned 90: residual %.2f +- %.2f (unfiltered noise %.2f); turned the "
                "other way %.2f\n",
                phantom.mean, phantom.sd, unfiltered, otherWay.rms);
    EXPECT_NEAR(phantom.mean, 0, 0.002 * 2 * m);
    EXPECT_LT(phantom.rms, unfiltered);
    EXPECT_GT(otherWay.rms, 10 * phantom.rms);

    // The picture as a BMP file.
    const QString bmp = m_root.path() + "/phantom";
    m_services.files().queueSaveAnswer(bmp);
    click(calibration, kIdSaveBmp);
    EXPECT_EQ(calibration.GetDlgItemText(kIdBmpPath), bmp + ".bmp");
    EXPECT_EQ(fs::file_size((bmp + ".bmp").toStdString()), 54u + kPixels * 3);

    // Save Value keeps the page's words; Load Value brings back the
    // workstation's own.
    const QString saved = m_root.path() + "/session.ini";
    m_services.files().queueSaveAnswer(saved);
    setting.SetDlgItemText(kIdExposePeriod, "3000");
    const RegisterWords shown = setting.ReadRegisterWords();
    click(*m_window, kIdSaveValue);
    EXPECT_EQ(log().back(), "Save Value Completed");
    EXPECT_EQ(readParameterFile(saved.toStdString()).words, shown);
    click(*m_window, kIdLoadValue);
    EXPECT_EQ(log().back(), "Load Value Completed.");
    EXPECT_EQ(setting.GetDlgItemText(kIdExposePeriod), "2500");

    // Disconnect and Connect again, then Initial.
    const int connects = int(log().count("Connect Success"));
    const int initialised = int(log().count("Detector Init Success"));
    click(setting, kIdDisconnect);
    ASSERT_TRUE(pumpUntil([&] { return m_window->link().m_nUnitID == -1; }));
    ASSERT_TRUE(pumpUntil([&] { return !m_detector->consoleConnected(); }));
    click(setting, kIdConnect);
    waitForLine("Connect Success", connects);
    click(setting, kIdInitial);
    waitForLine("Detector Init Success", initialised);

    // The detector drops the connection halfway through a frame: the console
    // shows the link down and keeps the last frame's file; connected again,
    // the next exposure is whole.
    const std::vector<uint16_t> lastGood = drive_files::readFrame(kOutputFile);
    ASSERT_TRUE(m_generator.armFault(vd::Fault::DropMidFrame)) << m_generator.lastError();
    const int unit = m_window->link().m_nUnitID;
    click(acquisition, kIdAcquisition);
    ASSERT_TRUE(pumpUntil([&] { return m_window->link().m_nUnitID == -1; }))
        << log().join(" | ").toStdString();
    EXPECT_TRUE(logged(QString::asprintf("Disconnect Unit ID : %d", unit)));
    EXPECT_EQ(drive_files::readFrame(kOutputFile), lastGood);
    ASSERT_TRUE(pumpUntil([&] { return !m_detector->consoleConnected(); }));
    m_services.boxes().clear();
    click(setting, kIdConnect);
    waitForLine("Connect Success", connects + 1);
    click(setting, kIdInitial);
    waitForLine("Detector Init Success", initialised + 1);
    expose();
    const Spread again = residualTurnedBy(true);
    std::printf("phantom after the drop: residual %.2f +- %.2f\n", again.mean, again.sd);
    EXPECT_NEAR(again.mean, 0, 0.002 * 2 * m);
    EXPECT_LT(again.rms, unfiltered);
}

} // namespace
