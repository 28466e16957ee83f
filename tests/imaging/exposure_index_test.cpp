// The exposure index through the console's pipeline: frames of the virtual
// detector's physical model at known kerma, corrected by the image library
// with references of the same panel, read through an EI calibration the
// console recorded from one of them; the target table, the label beside the
// picture, and the log when the calibration is missing; over the console's
// parts, and over the main window for what it wires (the label on its image
// area, its menu's entries).
#include <QLabel>
#include <QMenu>

#include <cmath>
#include <cstdio>
#include <type_traits>

#include "app/admin_controls.h"
#include "frame_synthesis.h"
#include "imaging/exposure_index_calibration.h"
#include "imaging/exposure_index_files.h"
#include "imaging/exposure_index_label.h"
#include "kernels/frame_levels.h"
#include "physical_panel.h"
#include "resources/main_window_ids.h"
#include "tests/imaging/pipeline_fixture.h"

namespace {

template <class Parts>
class ExposureIndexOn : public PipelineFixtureOn<Parts> {
protected:
    using Fixture = PipelineFixtureOn<Parts>;
    using Fixture::deliverFrame, Fixture::received, Fixture::writeText, Fixture::inCalibration,
        Fixture::kCalibrationFolder, Fixture::f, Fixture::w;

    ExposureIndexOn() { w.framePipeline().setImageLibrary(zelvarMasterLibrary()); }

    // A frame of the physical model: the empty beam at `kermaUGy`, or dark.
    std::vector<uint16_t> modelFrame(double kermaUGy, vd::Scene scene = vd::Scene::EmptyBeam)
    {
        vd::FrameRequest request;
        request.model = vd::PanelModel::Physical;
        request.scene = scene;
        request.frameNumber = ++m_frameNumber;
        request.dark = kermaUGy <= 0;
        if (!request.dark)
            request.doseRate = vd::doseRateForKerma(kermaUGy, request.exposurePeriodMs);
        return m_panel.synthesize(request);
    }
    // The dark frame and one bright frame of the panel, as the Calibration
    // page stores them, in the calibration folder named as correction folder.
    void calibratePanel()
    {
        writeText("C:\\DR_DATA\\calibrationsource.txt", kCalibrationFolder);
        const std::vector<uint16_t> bright = modelFrame(8.0);
        const std::string name =
            calibration::BrightFileName(kernels::normalLevel(bright.data())).toStdString();
        drive_files::writeValues(inCalibration(name), bright);
        writeText(inCalibration("Bright_List.txt"), name + "\n");
        drive_files::writeValues(inCalibration("DARK.raw"), modelFrame(0));
    }
    int32_t deliver(const std::vector<uint16_t>& frame)
    {
        std::copy(frame.begin(), frame.end(), received());
        return deliverFrame();
    }
    const std::optional<ExposureReading>& reading()
    {
        return w.framePipeline().workingFrame().exposure;
    }
    ExposureIndexLabel& label() { return ExposureIndexLabel::of(imageArea()); }
    QWidget* imageArea()
    {
        if constexpr (std::is_same_v<Parts, MainWindowFixture>)
            return w.GetDlgItem(main_window_ids::kIdImageArea);
        else
            return f.imageArea();
    }
    // What owns the message boxes: the main window, or its place among the parts.
    QWidget* owner()
    {
        if constexpr (std::is_same_v<Parts, MainWindowFixture>)
            return &w;
        else
            return f.owner();
    }

    vd::FrameSynthesizer m_panel{7};
    uint32_t m_frameNumber = 0;
};

using ExposureIndex = ExposureIndexOn<ConsoleParts>;
// What the window wires: the label on its image area, its menu's entries.
using ExposureIndexOnTheWindow = ExposureIndexOn<MainWindowFixture>;

TEST_F(ExposureIndexOnTheWindow,
       IsHundredTimesTheKermaOverAFactorOfEightAfterOneCalibrationExposure)
{
    calibratePanel();
    ASSERT_EQ(deliver(modelFrame(2.5)), 0);
    ASSERT_TRUE(recordExposureOnScreen(owner(), w.framePipeline(), page, w.eventLog(), 2.5));
    EXPECT_TRUE(f.logTexts().front().startsWith("EI calibration: 2.5 \u00b5Gy recorded in"));
    EXPECT_TRUE(
        readText(inCalibration("EI_Calibration.csv")).starts_with("kerma_ugy,mean_adu\n0,0\n2.5,"));

    for (double kerma : {1.0, 2.0, 4.0, 8.0}) {
        ASSERT_EQ(deliver(modelFrame(kerma)), 0);
        ASSERT_TRUE(reading()) << kerma;
        std::printf("kerma %.1f uGy: EI %.1f (expected %.0f)\n", kerma, reading()->exposureIndex,
                    100 * kerma);
        EXPECT_NEAR(reading()->exposureIndex, 100 * kerma, 5 * kerma) << kerma;
        EXPECT_NEAR(reading()->deviationIndex, 10 * std::log10(reading()->exposureIndex / 250),
                    1e-9);
        EXPECT_EQ(reading()->procedure, "Default");
    }
    // 8 µGy against the default target 250: DI about +5, red.
    EXPECT_FALSE(label().isHidden());
    EXPECT_TRUE(label().text().startsWith("EI 8")) << label().text().toStdString();
    EXPECT_TRUE(label().accessibleDescription().contains("outside target"));
    EXPECT_TRUE(f.logTexts()
                    .filter("Exposure index:")
                    .front()
                    .startsWith("Exposure index: EI 800  DI +5.1, target 250 (Default)"))
        << f.logTexts().filter("Exposure index:").front().toStdString();

    // The phantom: its value of interest lies inside the cylinder, below the beam.
    ASSERT_EQ(deliver(modelFrame(4.0, vd::Scene::Phantom)), 0);
    ASSERT_TRUE(reading());
    EXPECT_GT(reading()->exposureIndex, 50);
    EXPECT_LT(reading()->exposureIndex, 400);
}

TEST_F(ExposureIndex, TakesTheTargetOfTheCurrentProcedureElseTheDefault)
{
    calibratePanel();
    ASSERT_EQ(deliver(modelFrame(2.0)), 0);
    ASSERT_TRUE(exposure_index::recordCalibrationExposure(image(), frame::kSide, frame::kSide, 2.0,
                                                          kCalibrationFolder)
                    .ok());
    struct Case {
        const char* ini;
        double target;
        const char* procedure;
        const char* band;
    };
    for (const Case& c : {
             Case{"[TargetEI]\r\nChest=200\r\nDefault=400\r\n[Procedure]\r\nCurrent = Chest\r\n",
                  200, "Chest", "within target"},
             Case{"[TargetEI]\nDefault=100\n[Procedure]\nCurrent=Knee\n", 100, "Default",
                  "check exposure"},
             Case{"[Procedure]\nCurrent=Chest\n", 250, "Default", "within target"},
         }) {
        writeText(exposure_index::kSettingsPath, c.ini);
        ASSERT_EQ(deliver(modelFrame(2.0)), 0);
        ASSERT_TRUE(reading()) << c.ini;
        EXPECT_EQ(reading()->targetExposureIndex, c.target) << c.ini;
        EXPECT_EQ(reading()->procedure, c.procedure) << c.ini;
        EXPECT_TRUE(label().accessibleDescription().contains(c.band))
            << label().accessibleDescription().toStdString();
    }
}

TEST_F(ExposureIndex, WithoutACalibrationThereIsNoneAndTheLogSaysOnceHowToMakeIt)
{
    calibratePanel();
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(deliver(modelFrame(2.0)), 0);
    EXPECT_FALSE(reading());
    EXPECT_TRUE(label().isHidden());
    const QStringList told = f.logTexts().filter("No exposure index");
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.front().contains("EI_Calibration.csv not found"));
    EXPECT_TRUE(told.front().contains("EI Calibration"));

    // A file that is no calibration is told too, and the frame still goes out.
    writeText(inCalibration("EI_Calibration.csv"), "kerma_ugy,mean_adu\n2,oops\n");
    ASSERT_EQ(deliver(modelFrame(2.0)), 0);
    EXPECT_FALSE(reading());
    EXPECT_EQ(f.logTexts().filter("No exposure index").size(), 2);
    EXPECT_TRUE(shown());
}

TEST_F(ExposureIndex, CalibrationRefusesAKermaOfNothingAndKeepsItsFile)
{
    calibratePanel();
    ASSERT_EQ(deliver(modelFrame(2.0)), 0);
    for (double kerma : {0.0, -1.0, std::nan("")})
        EXPECT_FALSE(exposure_index::recordCalibrationExposure(image(), frame::kSide, frame::kSide,
                                                               kerma, kCalibrationFolder)
                         .ok());
    EXPECT_FALSE(std::filesystem::exists(host(inCalibration("EI_Calibration.csv"))));
    // A second exposure at the same kerma replaces the first's line.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(exposure_index::recordCalibrationExposure(image(), frame::kSide, frame::kSide,
                                                              2.0, kCalibrationFolder)
                        .ok());
    const std::string text = readText(inCalibration("EI_Calibration.csv"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
}

TEST_F(ExposureIndexOnTheWindow,
       CalibrationFromTheScreenIsForAdministratorsAndNeedsACorrectedExposure)
{
    QAction* entry = w.eiCalibrationEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->isVisible());
    showAdminControls(w, true);
    EXPECT_TRUE(entry->isVisible());
    showAdminControls(w, false);

    // Nothing on screen yet, then a frame that stopped at missing calibration data.
    EXPECT_FALSE(recordExposureOnScreen(&w, w.framePipeline(), page, w.eventLog(), 2.0));
    ASSERT_EQ(deliver(modelFrame(2.0)), 1);
    EXPECT_FALSE(recordExposureOnScreen(&w, w.framePipeline(), page, w.eventLog(), 2.0));
    ASSERT_EQ(f.boxes().texts().filter("EI Calibration needs a corrected exposure").size(), 2);
    EXPECT_FALSE(std::filesystem::exists(host(inCalibration("EI_Calibration.csv"))));
}

TEST_F(ExposureIndexOnTheWindow, TheProcedureMenuListsTheTableAndMakesTheChoiceCurrent)
{
    writeText(exposure_index::kSettingsPath,
              "[TargetEI]\nDefault=300\nChest=200\nKnee=0\nHand=120\n");
    QMenu* menu = nullptr;
    for (QAction* action : w.systemMenu()->actions())
        if (action->text() == "P&rocedure")
            menu = action->menu();
    ASSERT_NE(menu, nullptr);
    emit menu->aboutToShow();
    QStringList names;
    for (QAction* action : menu->actions())
        names << action->text() + (action->isChecked() ? "*" : "");
    EXPECT_EQ(names, (QStringList{"Default*", "Chest", "Hand"})); // Knee has no target

    menu->actions()[2]->trigger();
    EXPECT_EQ(exposure_index::currentTarget().exposureIndex, 120);
    EXPECT_EQ(f.logTexts().front(), "Procedure: Hand, target EI 120");
    emit menu->aboutToShow();
    EXPECT_TRUE(menu->actions()[2]->isChecked());
    EXPECT_FALSE(menu->actions()[0]->isChecked());
}

} // namespace
