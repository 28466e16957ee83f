// The Detector QA window in the console: opened from the window menu by the
// roles allowed to measure image quality, a whole series taken through the
// console's detector link from the virtual detector on loopback (the beam of
// each step set through its control channel), the figures it shows checked
// against the physical model's truth within the tolerances of the
// measurement library's own check, and the CSV files and the PDF report
// written. Without a beam setter the operator confirms each step.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/admin_controls.h"
#include "app/virtual_generator.h"
#include "calibration/calibration_files.h"
#include "physical_panel.h"
#include "quality_window/curve_plot.h"
#include "resources/setting_ids.h"
#include "tests/detector/virtual_detector_fixture.h"
#include "tests/support/main_window_fixture.h"

namespace {

namespace iq = image_quality;

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Logs in as a tester with the given role, then updates the shown controls so that the menu
// entries match that role.
void logInAs(CVelaDlg& window, OperatorRole role)
{
    window.operatorSession().logIn({QStringLiteral("tester"), role});
    showControlsFor(window, role);
}

class DetectorQaSeries : public GeneratorConsole {
protected:
    // A bad pixel map in the correction folder: seam row 512, column 100 and
    // three single pixels.
    void writeBadPixelMap()
    {
        // The correction source file holds the calibration folder's logical path, and BPM.raw is
        // written inside that folder.
        std::filesystem::create_directories(paths::toHostPath(calibration::kCalibrationFolder));
        std::ofstream(paths::toHostPath(calibration::kCorrectionSourcePath))
            << calibration::kCalibrationFolder;
        // One 16-bit entry per pixel, where 1 marks a defect. Row 512 and column 100 give the
        // single row and single column the test expects. Indices 7 (row 0, column 7), row 2000
        // column 1500, and row 3000 column 17 are the three lone pixels, none of them on the
        // marked row or column.
        std::vector<std::uint16_t> map(vd::kFramePixels, 0);
        for (int x = 0; x < vd::kFrameWidth; ++x)
            map[512 * vd::kFrameWidth + x] = 1;
        for (int y = 0; y < vd::kFrameHeight; ++y)
            map[y * vd::kFrameWidth + 100] = 1;
        for (int i : {7, 2000 * vd::kFrameWidth + 1500, 3000 * vd::kFrameWidth + 17})
            map[i] = 1;
        // The map is written as raw 16-bit values, two bytes per pixel.
        std::ofstream(
            paths::toHostPath(calibration::InFolder(calibration::kCalibrationFolder, "BPM.raw")),
            std::ios::binary)
            .write(reinterpret_cast<const char*>(map.data()), std::streamsize(map.size() * 2));
    }
};

TEST_F(DetectorQaSeries, ASeriesFromTheVirtualDetectorAgreesWithThePanelsTruth)
{
    waitForStartUp();
    writeBadPixelMap();
    // Kerma is dose rate over the exposure period; the fresh drive's
    // parameter file leaves it at 0.
    m_window->settingPage().SetDlgItemText(setting_ids::kIdExposePeriod, "2500");
    // The beam setter drives each step's dose through the virtual detector's control port, so the
    // series runs without the operator pressing Expose.
    m_window->setDetectorQaBeam(virtualDetectorBeam(m_control->port()));
    logInAs(*m_window, OperatorRole::Service);
    ASSERT_TRUE(m_window->detectorQaEntry()->isVisible());
    m_window->detectorQaEntry()->trigger();
    QualityWindow* qa = m_window->detectorQaWindow();
    ASSERT_NE(qa, nullptr);
    ASSERT_TRUE(qa->isVisible());

    qa->startButton()->click();
    ASSERT_TRUE(qa->running());
    // Waits up to 540 seconds for figures, or for Expose to become enabled. An enabled Expose
    // means a step is waiting for the operator, so the test stops there and the next assertion
    // prints the step line and the log.
    ASSERT_TRUE(
        pumpUntil([&] { return qa->figures().has_value() || qa->exposeButton()->isEnabled(); },
                  std::chrono::seconds(540)));
    ASSERT_TRUE(qa->figures().has_value())
        << qa->stepLine()->text().toStdString() << " | " << log().join(" | ").toStdString();
    // After the series, the link is back in normal acquisition mode.
    EXPECT_EQ(m_window->link().m_nAcqMode, ACQ_NORMAL);
    EXPECT_EQ(qa->stepLine()->text(), "Series done.");
    const quality::QualityFigures& figures = *qa->figures();
    // A full series should yield every figure, so any problem reported is a failure here.
    for (const std::string& problem : figures.problems)
        ADD_FAILURE() << problem;

    // The dose series and the noise flats: 1000 ADU per µGy above the offset.
    ASSERT_TRUE(figures.stp);
    // The measured gain must be within 1 percent of the model's conversion gain.
    EXPECT_NEAR(figures.stp->gainAduPerUGy, vd::kConversionGain, 0.01 * vd::kConversionGain);
    EXPECT_EQ(figures.stp->points.size(), 8u);
    ASSERT_TRUE(figures.nnps && figures.mtfRows && figures.mtfColumns && figures.dqeRows
                && figures.dqeColumns);
    // Pointers to the rows and columns results let one loop check both directions.
    const iq::EdgeMtf* edges[] = {&*figures.mtfRows, &*figures.mtfColumns};
    const iq::FrequencyCurve* dqes[] = {&*figures.dqeRows, &*figures.dqeColumns};
    for (int o = 0; o < 2; ++o) {
        std::printf("%s: edge at %.3f degrees\n", o == 0 ? "rows" : "columns",
                    edges[o]->angleDegrees);
        for (double f : {0.5, 1.0, 2.0, 3.0}) {
            const double mtf = *iq::valueAt(edges[o]->mtf, f);
            std::printf("  MTF %.2f cycles/mm: %.4f (truth %.4f)\n", f, mtf, vd::truthMtf(f));
            // The MTF must be within 0.02 absolute of the model's truth at each frequency.
            EXPECT_NEAR(mtf, vd::truthMtf(f), 0.02) << o << " " << f;
        }
    }
    const double kerma = figures.noiseKermaUGy;
    // Exact equality: the 2500 exposure period set above fixes the noise kerma at 2.5.
    EXPECT_EQ(kerma, 2.5);
    double worstNnps = 0, worstDqe = 0;
    for (double f : iq::curveFrequencies()) {
        // Only 0.5 to 3 cycles/mm is compared. The 1e-9 slack keeps both ends in despite rounding
        // in the frequency list.
        if (f < 0.5 - 1e-9 || f > 3.0 + 1e-9)
            continue;
        const double nnps = *iq::valueAt(figures.nnps->nnps, f);
        // The relative error is measured over truth minus one; for example, a ratio of 1.03 gives
        // 0.03, within the 5 percent limit.
        const double nnpsError = nnps / vd::truthNnps(f, kerma) - 1;
        EXPECT_LT(std::abs(nnpsError), 0.05) << f;
        worstNnps = std::max(worstNnps, std::abs(nnpsError));
        for (int o = 0; o < 2; ++o) {
            const double dqeError = *iq::valueAt(*dqes[o], f) / vd::truthDqe(f, kerma) - 1;
            EXPECT_LT(std::abs(dqeError), 0.08) << o << " " << f;
            worstDqe = std::max(worstDqe, std::abs(dqeError));
            // Prints only at multiples of 0.5. Adding 1e-9 first makes a value such as
            // 0.9999999999 give a remainder near 0 rather than near 0.5.
            if (std::fmod(f + 1e-9, 0.5) < 1e-6)
                std::printf("  %.2f cycles/mm: NNPS %+.2f %%, DQE %s %+.2f %%\n", f,
                            100 * nnpsError, o == 0 ? "rows" : "columns", 100 * dqeError);
        }
    }
    std::printf("worst from 0.5 to 3 cycles/mm: NNPS %.2f %% (5 %%), DQE %.2f %% (8 %%)\n",
                100 * worstNnps, 100 * worstDqe);
    ASSERT_TRUE(figures.lagFraction); // the detector runs without lag
    EXPECT_NEAR(*figures.lagFraction, 0, 0.002);
    ASSERT_TRUE(figures.defects);
    // One row and one column, as written by writeBadPixelMap.
    EXPECT_EQ(figures.defects->rows, 1);
    EXPECT_EQ(figures.defects->columns, 1);
    // The three lone pixels are split between dead and hot by the flat, so only their sum is
    // fixed.
    EXPECT_EQ(figures.defects->deadPixels + figures.defects->hotPixels, 3);

    // What the window shows: the summary and each curve.
    EXPECT_TRUE(qa->summary()->toPlainText().contains("MTF rows: 0."));
    EXPECT_TRUE(qa->summary()->toPlainText().contains("Defects: "));
    // Each entry in the figure box must show at least one curve on the plot.
    for (int i = 0; i < qa->figureBox()->count(); ++i) {
        qa->figureBox()->setCurrentIndex(i);
        EXPECT_FALSE(qa->plot()->content().curves.empty()) << i;
    }

    // The CSV files and the PDF report, where the operator chose.
    const std::filesystem::path folder = std::filesystem::path(m_root.path().toStdString());
    // A save answer is queued before each click, so each save dialog returns a path inside the
    // test's root folder.
    m_services.files().queueSaveAnswer(QString::fromStdString((folder / "qa.csv").string()));
    qa->saveCsvButton()->click();
    m_services.files().queueSaveAnswer(QString::fromStdString((folder / "qa.pdf").string()));
    qa->savePdfButton()->click();
    const std::string csv = readFile(folder / "qa.csv");
    EXPECT_EQ(
        csv.rfind("frequency_mm,mtf_rows,mtf_columns,nnps_mm2,dqe_rows,dqe_columns\n0.05,", 0), 0u)
        << csv.substr(0, 200);
    // The STP table goes to a second file named after the CSV with "_stp" added; its first row is
    // at 1 µGy.
    EXPECT_EQ(readFile(folder / "qa_stp.csv").rfind("kerma_ugy,mean_adu\n1,", 0), 0u);
    const std::string pdf = readFile(folder / "qa.pdf");
    // rfind at position 0 checks only that the text begins with the PDF header.
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    EXPECT_GT(pdf.size(), 2000u);
    EXPECT_TRUE(logged(QString::fromStdString("Saved: " + (folder / "qa.pdf").string())))
        << log().join(" | ").toStdString();
    // No message box appeared during the whole run.
    EXPECT_TRUE(m_services.boxes().shown().empty())
        << m_services.boxes().texts().join(" | ").toStdString();
}

class DetectorQaWindow : public ::testing::Test {
protected:
    // Logs in as Administrator, opens the window through the menu entry, and returns the window
    // that the entry created.
    QualityWindow& open()
    {
        logInAs(f.window(), OperatorRole::Administrator);
        f.window().detectorQaEntry()->trigger();
        return *f.window().detectorQaWindow();
    }
    MainWindowFixture f;
};

TEST_F(DetectorQaWindow, OnlyTheRolesThatMeasureImageQualityOpenIt)
{
    ASSERT_NE(f.window().detectorQaEntry(), nullptr);
    EXPECT_FALSE(f.window().detectorQaEntry()->isVisible());
    // Calling the handler directly, with nobody logged in, still opens no window.
    f.window().OnDetectorQa(); // nobody logged in
    EXPECT_EQ(f.window().detectorQaWindow(), nullptr);
    logInAs(f.window(), OperatorRole::Radiographer);
    EXPECT_FALSE(f.window().detectorQaEntry()->isVisible());
    f.window().OnDetectorQa();
    EXPECT_EQ(f.window().detectorQaWindow(), nullptr);

    QualityWindow& qa = open();
    EXPECT_TRUE(qa.isVisible());
    // Back to a role without the right: the window goes with the entry.
    logInAs(f.window(), OperatorRole::Radiographer);
    // The window is hidden once the role loses the right, not only the menu entry.
    EXPECT_FALSE(qa.isVisible());
}

TEST_F(DetectorQaWindow, WithoutABeamSetterEachStepWaitsForTheOperatorAndADeadLinkIsTold)
{
    QualityWindow& qa = open();
    EXPECT_FALSE(qa.exposeButton()->isEnabled());
    qa.startButton()->click();
    ASSERT_TRUE(qa.running());
    EXPECT_EQ(qa.stepLine()->text(),
              "Step 1 of 14: Empty beam, 1 \u00b5Gy at the detector. Set "
              "the generator, then press Expose.");
    EXPECT_TRUE(qa.exposeButton()->isEnabled());
    EXPECT_FALSE(qa.startButton()->isEnabled());

    // No detector connected (the fixture's connect fails): the step stays.
    qa.exposeButton()->click();
    // A refused Expose leaves the link in normal acquisition mode.
    EXPECT_EQ(f.window().link().m_nAcqMode, ACQ_NORMAL);
    EXPECT_TRUE(qa.stepLine()->text().startsWith("Step 1 of 14 not taken: no detector connected"));
    EXPECT_TRUE(qa.exposeButton()->isEnabled());
    EXPECT_TRUE(f.logTexts().contains("Detector QA: no detector connected: press Connect on the "
                                      "Setting page, then Expose"));

    // Cancel ends the series. With no figures computed, Save CSV stays disabled.
    qa.cancelButton()->click();
    EXPECT_FALSE(qa.running());
    EXPECT_TRUE(qa.startButton()->isEnabled());
    EXPECT_FALSE(qa.saveCsvButton()->isEnabled());
}

TEST_F(DetectorQaWindow, ADoseSeriesThatIsNoSeriesIsRefusedWithABox)
{
    QualityWindow& qa = open();
    // A single kerma value is not a series, so Start refuses it with exactly one box and nothing
    // runs.
    qa.doseSeriesEdit()->setText("2");
    qa.startButton()->click();
    EXPECT_FALSE(qa.running());
    ASSERT_EQ(f.boxes().texts().size(), 1);
    EXPECT_TRUE(f.boxes().texts().front().startsWith("The dose series needs two or more"));
}

} // namespace
