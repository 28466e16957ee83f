// A radiographer's calibration from the Calibration page against the virtual
// detector on loopback, with the generator set through its control channel:
// bright frames of an empty beam at three doses, the dark frame, the bad
// pixel map, then an exposure corrected with all of it and the picture saved
// as a BMP file. The map and the correction are checked against the panel's
// own defects as the detector model made them.
#include <QImage>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/admin_controls.h"
#include "calibration/calibration_files.h"
#include "control_channel.h"
#include "control_client.h"
#include "resources/acquisition_ids.h"
#include "resources/calibration_ids.h"
#include "resources/setting_ids.h"
#include "tests/detector/virtual_detector_fixture.h"
#include "tests/support/drive_files.h"

namespace {

using namespace calibration_ids;
constexpr size_t kPixels = vd::kFramePixels;
constexpr int kSide = vd::kFrameWidth;

class CalibrationFromThePage : public GeneratorConsole {
protected:
    CCalibration& page() { return m_window->calibrationPage(); }
    // After the start-up: an empty calibration folder, which is also the
    // folder the corrections take their data from.
    void startConnected()
    {
        waitForStartUp();
        ASSERT_GE(m_window->link().m_nUnitID, 0);
        std::filesystem::create_directories(paths::toHostPath(calibration::kCalibrationFolder));
        std::ofstream(paths::toHostPath(calibration::kCorrectionSourcePath))
            << calibration::kCalibrationFolder;
    }
    // Presses a capture button and waits until the pipeline has stored its frame.
    void capture(int button)
    {
        page().SendCommand(button);
        ASSERT_NE(m_window->link().m_nAcqMode, ACQ_NORMAL);
        ASSERT_TRUE(pumpUntil([&] { return m_window->link().m_nAcqMode == ACQ_NORMAL; },
                              std::chrono::seconds(120)))
            << log().join(" | ").toStdString();
    }
};

TEST_F(CalibrationFromThePage, BuildsACalibrationThatCorrectsTheNextExposure)
{
    startConnected();

    // Flat fields at about 4000, 8000 and 12000 ADU above the offset (an
    // exposure period of 2500 ms), then the dark frame.
    m_window->settingPage().SetDlgItemText(setting_ids::kIdExposePeriod, "2500");
    ASSERT_TRUE(m_generator.setScene(vd::Scene::EmptyBeam)) << m_generator.lastError();
    for (double doseRate : {1.6, 3.2, 4.8}) {
        ASSERT_TRUE(m_generator.setDoseRate(doseRate)) << m_generator.lastError();
        capture(kIdGetBright);
    }
    capture(kIdGetDark);
    ASSERT_TRUE(m_services.boxes().shown().empty())
        << m_services.boxes().texts().join(" | ").toStdString();
    EXPECT_EQ(page().store().brightList().size(), 3);
    EXPECT_EQ(page().GetDlgItemText(kIdDarkIndicator), "EXIST");

    page().SendCommand(kIdBpmGenerate);
    ASSERT_EQ(log().back(), "BPM Generated!!") << log().join(" | ").toStdString();
    EXPECT_EQ(page().GetDlgItemText(kIdBpmIndicator), "EXIST");

    // Every true defect inside the bright test's reach is marked: dead and
    // hot pixels, the defective column and the seam rows.
    const vd::FrameSynthesizer& model = m_detector->synthesizer();
    const vd::Defects& defects = model.defects();
    std::vector<uint8_t> truth(kPixels, 0);
    const auto at = [](int x, int y) { return size_t(y) * kSide + size_t(x); };
    const auto reachable = [](int x, int y) {
        return x >= 1 && y >= 1 && x <= kSide - 2 && y <= kSide - 2;
    };
    for (const auto& list : {defects.deadPixels, defects.hotPixels})
        for (const vd::PixelPosition& p : list)
            if (reachable(p.x, p.y))
                truth[at(p.x, p.y)] = 1;
    for (int y = 1; y < kSide - 1; ++y)
        truth[at(defects.defectiveColumn, y)] = 1;
    // Beside a seam row the defective column's window holds three seam
    // pixels and two of its own: its median is a seam value (gain 0.35), and
    // the column (0.2) lies just on the 25 % bound below it. The gain
    // correction takes care of those few.
    for (int row : defects.seamRows)
        for (int y : {row - 1, row + 1})
            truth[at(defects.defectiveColumn, y)] = 0;
    for (int row : defects.seamRows)
        for (int x = 0; x < kSide; ++x)
            truth[at(x, row)] = 1;
    const std::vector<uint16_t> map =
        drive_files::readFrame(calibration::InFolder(calibration::kCalibrationFolder, "BPM.raw"));
    ASSERT_EQ(map.size(), kPixels);
    size_t missed = 0, extra = 0;
    for (size_t i = 0; i < kPixels; ++i) {
        missed += truth[i] && !map[i];
        extra += map[i] && !truth[i];
    }
    std::printf("bad pixel map: %zu true defects missed, %zu sound pixels marked\n", missed, extra);
    EXPECT_EQ(missed, 0u);
    EXPECT_LT(extra, kPixels / 10000); // noise alone never strays 25 % from the median

    // An empty beam at the middle dose, corrected with the calibration.
    ASSERT_TRUE(m_generator.setDoseRate(3.2));
    const int before = int(log().count("Recv Image Success"));
    m_window->acquisitionPage().SendCommand(acquisition_ids::kIdAcquisition);
    ASSERT_TRUE(pumpUntil([&] { return log().count("Recv Image Success") > before; }));
    m_window->framePipeline().finishCorrection(); // corrected on its own thread
    ASSERT_TRUE(m_services.boxes().shown().empty())
        << m_services.boxes().texts().join(" | ").toStdString();
    const auto* corrected =
        reinterpret_cast<const uint16_t*>(m_window->acquisitionPage().frames().image());
    double sum = 0, squares = 0, count = 0;
    for (int y = 64; y < kSide - 64; ++y)
        for (int x = 64; x < kSide - 64; ++x)
            if (!truth[at(x, y)]) {
                const double v = corrected[at(x, y)];
                sum += v;
                squares += v * v;
                count += 1;
            }
    const double mean = sum / count;
    const double sd = std::sqrt(squares / count - mean * mean);
    // The dead and hot pixels, which the gain correction cannot mend: filled
    // from their neighbours, they keep within the flat field's noise. (The
    // column and the seam rows keep a gain and are corrected by it, with
    // their noise raised by its inverse.)
    double worst = 0;
    for (const auto& list : {defects.deadPixels, defects.hotPixels})
        for (const vd::PixelPosition& p : list)
            if (p.x >= 64 && p.y >= 64 && p.x < kSide - 64 && p.y < kSide - 64)
                worst = std::max(worst, std::abs(corrected[at(p.x, p.y)] - mean) / sd);
    std::printf("corrected empty beam: mean %.1f, sd %.2f; worst dead or hot pixel %.2f sd off\n",
                mean, sd, worst);
    EXPECT_LT(worst, 6.0);

    // The picture as a BMP file, which an ordinary image reader shows as the
    // display image.
    const QString bmp = m_root.path() + "/exposure";
    m_services.files().queueSaveAnswer(bmp);
    page().SendCommand(kIdSaveBmp);
    EXPECT_EQ(page().GetDlgItemText(kIdBmpPath), bmp + ".bmp");
    QImage image;
    ASSERT_TRUE(image.load(bmp + ".bmp"));
    const QImage rgb = image.convertToFormat(QImage::Format_BGR888);
    const uint8_t* display = m_window->acquisitionPage().frames().display();
    bool same = rgb.size() == QSize(kSide, kSide);
    for (int y = 0; y < kSide && same; ++y)
        same = std::memcmp(rgb.constScanLine(y), display + size_t(y) * kSide * 3, kSide * 3) == 0;
    EXPECT_TRUE(same);
}

// An administrator averages 20 bright and 20 dark frames from the page; a
// flat field corrected with them is then hardly noisier than the exposure
// itself: sqrt(1 + 1/20) = 1.025 times its own temporal noise, where single
// references give sqrt(2) (worked out in tests/zelvar_master/quality_test.cpp).
TEST_F(CalibrationFromThePage, AveragedReferencesKeepTheFlatFieldNearItsOwnNoise)
{
    startConnected();
    showAdminControls(*m_window, true);
    ASSERT_TRUE(page().IsItemShown(kIdDarkAverage));
    m_window->settingPage().SetDlgItemText(setting_ids::kIdExposePeriod, "2500");
    ASSERT_TRUE(m_generator.setScene(vd::Scene::EmptyBeam));
    ASSERT_TRUE(m_generator.setDoseRate(3.2));

    page().SetDlgItemText(kIdDarkAverageCount, "20");
    page().SendCommand(kIdAverageBright); // ticks it
    ASSERT_TRUE(page().IsChecked(kIdAverageBright));
    const uint32_t before = m_detector->framesSent();
    capture(kIdGetBright);
    capture(kIdDarkAverage);
    EXPECT_EQ(m_detector->framesSent() - before, 40u);
    EXPECT_EQ(page().GetDlgItemText(kIdDarkAverageDone), "20");
    ASSERT_TRUE(m_services.boxes().shown().empty())
        << m_services.boxes().texts().join(" | ").toStdString();
    EXPECT_TRUE(log().contains("Bright Average End (20 frames)"));
    EXPECT_TRUE(log().contains("Dark Average End (20 frames)"));
    ASSERT_EQ(page().store().brightList().size(), 1);

    // Two exposures, each as it stands before the library's noise averaging.
    std::vector<std::vector<uint16_t>> corrected;
    ImageLibrary library = zelvarMasterLibrary();
    library.AV = [&corrected, average = library.AV](uint8_t* frame) {
        const auto* values = reinterpret_cast<const uint16_t*>(frame);
        corrected.emplace_back(values, values + kPixels);
        average(frame);
    };
    m_window->framePipeline().setImageLibrary(library);
    for (int exposure = 0; exposure < 2; ++exposure) {
        const int seen = int(log().count("Recv Image Success"));
        m_window->acquisitionPage().SendCommand(acquisition_ids::kIdAcquisition);
        ASSERT_TRUE(pumpUntil([&] { return log().count("Recv Image Success") > seen; }));
    }
    m_window->framePipeline().finishCorrection(); // the last one is corrected on its own thread
    ASSERT_EQ(corrected.size(), 2u);
    ASSERT_TRUE(m_services.boxes().shown().empty());

    // Sound pixels away from the edges, the seam rows and the bad column.
    const vd::Defects& defects = m_detector->synthesizer().defects();
    std::vector<uint8_t> use(kPixels, 1);
    const auto at = [](int x, int y) { return size_t(y) * kSide + size_t(x); };
    for (const auto& list : {defects.deadPixels, defects.hotPixels})
        for (const vd::PixelPosition& p : list)
            use[at(p.x, p.y)] = 0;
    for (int y = 0; y < kSide; ++y)
        use[at(defects.defectiveColumn, y)] = 0;
    for (int row : defects.seamRows)
        for (int x = 0; x < kSide; ++x)
            use[at(x, row)] = 0;
    double sum = 0, squares = 0, diffSum = 0, diffSquares = 0, count = 0;
    for (int y = 64; y < kSide - 64; ++y)
        for (int x = 64; x < kSide - 64; ++x)
            if (use[at(x, y)]) {
                const double v = corrected[0][at(x, y)];
                const double d = v - corrected[1][at(x, y)];
                sum += v;
                squares += v * v;
                diffSum += d;
                diffSquares += d * d;
                count += 1;
            }
    const double pixelNoise = std::sqrt(squares / count - (sum / count) * (sum / count));
    const double ownNoise =
        std::sqrt((diffSquares / count - (diffSum / count) * (diffSum / count)) / 2);
    std::printf("flat field with 20 averaged references: pixel noise %.2f, own noise %.2f, "
                "ratio %.3f\n",
                pixelNoise, ownNoise, pixelNoise / ownNoise);
    EXPECT_LE(pixelNoise / ownNoise, 1.05);
}

} // namespace
