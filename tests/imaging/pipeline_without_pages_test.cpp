// The frame pipeline with nothing but a settings snapshot, the stores and
// small doubles for what it shows: no page is built, so the corrections, the
// output file and the display shift can only come from the snapshot and go
// into the model.
#include <gtest/gtest.h>

#include <QStringList>
#include <QTest>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "calibration/bright_list.h"
#include "calibration/calibration_files.h"
#include "calibration/calibration_store.h"
#include "core/acquisition_settings.h"
#include "core/display_settings.h"
#include "core/event_log.h"
#include "core/frame_geometry.h"
#include "core/frame_store.h"
#include "correction/image_library.h"
#include "imaging/frame_pipeline.h"
#include "platform/paths.h"
#include "platform/scripted_services.h"
#include "tests/support/drive_files.h"
#include "tests/support/recording_detector_module.h"
#include "tests/support/temporary_drive.h"

namespace {

constexpr size_t kPixels = size_t(frame::kSide) * frame::kSide;

class NoProgressShown : public AcquisitionProgressView {
public:
    void ShowProgress(int32_t, int32_t) override { }
    void ShowExposureOver() override { }
};

class NoTrail : public audit::Trail {
public:
    void record(std::string_view, std::string_view, std::string_view) override { }
    void setUser(std::string_view, std::string_view) override { }
    std::string role() const override { return {}; }
};

// Normal frames only: no capture is under way.
class NoCaptures : public CalibrationCaptureView {
public:
    AveragingCapture::Next TakeCapturedFrame(uint8_t*) override
    {
        return AveragingCapture::Next::Store;
    }
    void CaptureFailed() override { }
    void EndAveragingIfDetectorTaken() override { }
    void EndAveragingOnLinkLoss() override { }
    void AddBrightName(const QString&) override { }
    bool SaveBrightList() override { return true; }
    void CheckCalibrationFiles() override { }
    void EnableAfterBrightCapture() override { }
    void EnableAfterDarkCapture() override { }
    audit::Trail& auditTrail() const override { return m_trail; }

private:
    mutable NoTrail m_trail;
};

// The band (255 for the whole frame) and display shift of each conversion.
class ConversionRecord : public FrameDisplay {
public:
    ConversionRecord(const DisplaySettings& settings, FrameStore& frames)
        : m_settings(settings), m_frames(frames)
    {
    }
    void ConvertForDisplay(int band, int) override
    {
        conversions.emplace_back(band, m_settings.shift());
    }
    void DrawImage() override { }
    uint8_t* displayImage() const override { return m_frames.display(); }
    void SetPictureCaption(const QString&) override { }

    std::vector<std::pair<int, int>> conversions;

private:
    const DisplaySettings& m_settings;
    FrameStore& m_frames;
};

class LinesLogged : public EventLog {
public:
    QStringList lines;

protected:
    bool showLine(const QString&, const QString& text) override
    {
        lines.append(text);
        return true;
    }
};

class PipelineWithoutPages : public ::testing::Test {
protected:
    PipelineWithoutPages()
    {
        link.AllocateReceiveBuffer();
        link.m_nAcqMode = ACQ_NORMAL;
        ImageLibrary library;
        library.GainOffsetCorrection = [this](uint8_t*, const uint8_t*, const uint8_t*,
                                              int32_t kind) {
            calls.push_back("GainOffsetCorrection kind " + std::to_string(kind));
        };
        library.Implement_BPM = [this](uint8_t*, const char*) { calls.push_back("Implement_BPM"); };
        library.ran_no = [this](uint8_t*, int32_t n) {
            calls.push_back("ran_no " + std::to_string(n));
        };
        library.sh_val = [this](uint8_t*) { calls.push_back("sh_val"); };
        library.AV = [this](uint8_t*) { calls.push_back("AV"); };
        library.MY_Rotate = [this](uint8_t*, int32_t code) {
            calls.push_back("MY_Rotate " + std::to_string(code));
        };
        pipeline.setImageLibrary(library);
        displaySettings.setShiftView([this](int shift) { shownShifts.push_back(shift); });

        // One bright frame at level 1000, its list and the dark frame.
        const std::string folder = calibration::kCalibrationFolder;
        std::filesystem::create_directories(paths::toHostPath(folder));
        drive_files::writeText("C:\\DR_DATA\\calibrationsource.txt", folder);
        const std::string bright = calibration::BrightFileName(1000).toStdString();
        drive_files::writeValues(calibration::InFolder(folder, bright),
                                 std::vector<uint16_t>(kPixels, 1000));
        drive_files::writeText(calibration::InFolder(folder, "Bright_List.txt"), bright + "\n");
        drive_files::writeValues(calibration::InFolder(folder, "DARK.raw"),
                                 std::vector<uint16_t>(kPixels, 100));
        std::fill_n(reinterpret_cast<uint16_t*>(link.receiveBuffer()), kPixels, uint16_t(1000));
    }

    int32_t deliver(const ImageReport& report, const AcquisitionSettings& settings)
    {
        const int32_t result = pipeline.HandleImageReport(report, settings);
        pipeline.finishWrites();
        return result;
    }

    TemporaryDriveC drive;
    ScopedScriptedServices services;
    RecordingDetectorModule module;
    FrameStore frames;
    DetectorLink link{module, frames};
    LinesLogged log;
    DisplaySettings displaySettings;
    CalibrationStore store;
    NoProgressShown progress;
    NoCaptures captures;
    ConversionRecord display{displaySettings, frames};
    FramePipeline pipeline{link,  log,      progress, frames, displaySettings,
                           store, captures, display,  nullptr};
    std::vector<std::string> calls;
    std::vector<int> shownShifts;
};

// A complete frame is corrected as the snapshot says, written where it says,
// and converted with the shift the pipeline chose, which its view is shown.
TEST_F(PipelineWithoutPages, ACompleteFrameFollowsTheSnapshotAndSetsTheDisplayShift)
{
    const int32_t total = int32_t(frame::kBytes);
    const struct {
        const char* name;
        AcquisitionSettings settings;
        std::vector<std::string> calls;
        int shift;
    } cases[] = {
        {"Normal mode, gain only, G-Filter, 90 degrees",
         {.corrections = {.gain = true,
                          .offset = false,
                          .badPixelMap = false,
                          .medianFilter = true,
                          .corrections = true,
                          .rotation = 1},
          .outputPath = "C:\\first.raw"},
         {"GainOffsetCorrection kind 1", "ran_no 2", "sh_val", "AV", "MY_Rotate 1"},
         7},
        {"a test pattern: only rotated, shown with its low bits",
         {.corrections = {.corrections = false, .rotation = 2}, .outputPath = "C:\\second.raw"},
         {"MY_Rotate 2"},
         0},
        {"Normal mode again: the corrected shift comes back",
         {.corrections = {.badPixelMap = false}, .outputPath = "C:\\third.raw"},
         {"GainOffsetCorrection kind 3", "ran_no 2", "sh_val", "AV", "MY_Rotate 0"},
         7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        display.conversions.clear();
        shownShifts.clear();
        EXPECT_EQ(deliver({1, total, total, 0, total, 0}, c.settings), 0);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(displaySettings.shift(), c.shift);
        EXPECT_EQ(shownShifts, std::vector<int>{c.shift});
        EXPECT_EQ(display.conversions,
                  (std::vector<std::pair<int, int>>{{frame::kWholeFrame, c.shift}}));
        EXPECT_EQ(drive_files::readFrame(c.settings.outputPath).size(), kPixels);
    }
}

// A band is shown at once only when the snapshot says frames are not shown
// whole; the shift is left as it is.
TEST_F(PipelineWithoutPages, ABandIsShownUnlessFullLoadImage)
{
    const int32_t total = int32_t(frame::kBytes);
    displaySettings.setShift(5);
    for (const bool fullLoad : {true, false}) {
        SCOPED_TRACE(fullLoad);
        display.conversions.clear();
        const ImageReport first{2, total, 0, 0, 0, 0};
        EXPECT_EQ(deliver(first, {.fullLoadImage = fullLoad}), 0);
        const std::vector<std::pair<int, int>> expected = fullLoad
            ? std::vector<std::pair<int, int>>{}
            : std::vector<std::pair<int, int>>{{frame::kBands - 1, 5}};
        EXPECT_EQ(display.conversions, expected);
    }
    EXPECT_EQ(displaySettings.shift(), 5);
}

// On a correction thread the module is answered before the frame is
// corrected; the next report finds the frame in place, shown and queued for
// its file, and the file is the one the handler alone makes, bit for bit.
TEST_F(PipelineWithoutPages, OnACorrectionThreadTheAnswerComesFirstAndTheNextReportFindsTheFrame)
{
    const int32_t total = int32_t(frame::kBytes);
    const ImageReport complete{1, total, total, 0, total, 0};
    pipeline.setImageLibrary(zelvarMasterLibrary());
    auto* received = reinterpret_cast<uint16_t*>(link.receiveBuffer());
    for (size_t i = 0; i < kPixels; ++i)
        received[i] = uint16_t(900 + (i * 7919) % 400); // every step changes it
    AcquisitionSettings settings{
        .corrections = {.badPixelMap = false, .medianFilter = true, .rotation = 1},
        .outputPath = "C:\\in_the_handler.raw"};
    ASSERT_EQ(deliver(complete, settings), 0);

    pipeline.setCorrectionThread(true);
    display.conversions.clear();
    settings.outputPath = "C:\\on_its_thread.raw";
    ASSERT_EQ(pipeline.HandleImageReport(complete, settings), 0);
    // Its publish is a queued call to this thread: nothing of it is out yet.
    EXPECT_TRUE(display.conversions.empty());
    EXPECT_FALSE(pipeline.workingFrame().corrected);

    EXPECT_EQ(pipeline.HandleImageReport({0, total, 4096, 0, 4096, 0}, settings), 0);
    EXPECT_TRUE(pipeline.workingFrame().corrected);
    EXPECT_EQ(display.conversions, (std::vector<std::pair<int, int>>{{frame::kWholeFrame, 7}}));
    pipeline.finishWrites();
    EXPECT_EQ(drive_files::readFrame("C:\\on_its_thread.raw"),
              drive_files::readFrame("C:\\in_the_handler.raw"));
}

// Left alone, the frame is put in place by the correction thread's queued
// call; a frame still in the works when the console stops is finished,
// written and told.
TEST_F(PipelineWithoutPages, OnACorrectionThreadTheFrameComesByItselfAndNoneIsLostAtTheEnd)
{
    const int32_t total = int32_t(frame::kBytes);
    const ImageReport complete{1, total, total, 0, total, 0};
    pipeline.setCorrectionThread(true);
    const AcquisitionSettings first{.outputPath = "C:\\first.raw"};
    ASSERT_EQ(pipeline.HandleImageReport(complete, first), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pipeline.workingFrame().corrected; }, 10000));
    EXPECT_EQ(display.conversions.size(), 1u);

    const AcquisitionSettings last{.outputPath = "C:\\last.raw"};
    ASSERT_EQ(pipeline.HandleImageReport(complete, last), 0);
    pipeline.finishWrites(); // what QUIT does
    EXPECT_EQ(display.conversions.size(), 2u);
    for (const char* path : {"C:\\first.raw", "C:\\last.raw"}) {
        EXPECT_EQ(drive_files::readFrame(path).size(), kPixels) << path;
        EXPECT_EQ(log.lines.count(QStringLiteral("Saved: ") + path), 1) << path;
    }
}

} // namespace
