// PipelineFixture: the frame pipeline and its parts without the main window
// (tests/support/console_parts.h) over the recording module, with the
// image-processing library replaced by functions that record each call (and
// leave the frame alone), and helpers to lay out calibration data on its
// drive C, deliver a complete frame and read what was written.
// PipelineFixtureOn<MainWindowFixture> is the same over the whole main
// window, for the tests of what the window adds (its menu's entries).
//
//   calibrate({1000, 3000});           // two bright frames, the dark frame, the list
//   fillReceived(2001);
//   EXPECT_EQ(deliverFrame(), 0);
//   EXPECT_EQ(calls.front(), "GainOffsetCorrection kind 3 bright 3000 dark 100");
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "calibration/bright_list.h"
#include "calibration/calibration_files.h"
#include "core/frame_geometry.h"
#include "platform/local_time.h"
#include "platform/paths.h"
#include "resources/acquisition_ids.h"
#include "tests/support/console_parts.h"
#include "tests/support/drive_files.h"
#include "tests/support/main_window_fixture.h"

// The parts a fixture's accessors are called on: the main window, or the parts themselves.
inline CVelaDlg& consoleOf(MainWindowFixture& fixture)
{
    return fixture.window();
}
inline ConsoleParts& consoleOf(ConsoleParts& parts)
{
    return parts;
}

template <class Parts>
class PipelineFixtureOn : public ::testing::Test {
protected:
    static constexpr size_t kPixels = size_t(frame::kSide) * frame::kSide;
    static constexpr uint16_t kDarkValue = 100; // every pixel of the dark frame
    static constexpr const char* kCalibrationFolder = calibration::kCalibrationFolder;
    static constexpr const char* kStamped = "03/07/2009 14:05:09";

    PipelineFixtureOn()
    {
        platform::setLocalTimeSource([] { return platform::LocalTime{2009, 3, 7, 14, 5, 9}; });
        w.link().m_nAcqMode = ACQ_NORMAL;
        recordLibrary();
    }
    ~PipelineFixtureOn() override { platform::setLocalTimeSource({}); }

    // --- the frame ---
    uint16_t* received() { return reinterpret_cast<uint16_t*>(w.link().receiveBuffer()); }
    uint16_t* image() { return reinterpret_cast<uint16_t*>(page.frames().image()); }
    // The frame the chain works on until it becomes the working frame.
    uint16_t* correcting() { return reinterpret_cast<uint16_t*>(page.frames().correcting()); }
    void fillReceived(uint16_t value) { std::fill(received(), received() + kPixels, value); }
    // A complete frame by the counts; the handler's result.
    int32_t deliverFrame()
    {
        const int32_t total = int32_t(frame::kBytes);
        ImageReport report{1, total, total, 0, total, 0};
        return f.module().deliver(0, EV_IMAGE, &report);
    }
    // Whether the last frame was shown (the time label is stamped when it is).
    bool shown() const
    {
        return page.GetDlgItemText(acquisition_ids::kIdTimeLabel) == QLatin1String(kStamped);
    }
    void unstamp() { page.SetDlgItemText(acquisition_ids::kIdTimeLabel, "00/00/0000 00:00:00"); }

    // --- files on drive C, by the console's path texts ---
    static std::filesystem::path host(const std::string& path) { return paths::toHostPath(path); }
    static std::string inCalibration(const std::string& name)
    {
        return calibration::InFolder(kCalibrationFolder, name);
    }
    static void writeText(const std::string& path, const std::string& text)
    {
        drive_files::writeText(path, text);
    }
    // A frame file of `pixels` values, all `value`.
    static void writeFrame(const std::string& path, uint16_t value, size_t pixels = kPixels)
    {
        drive_files::writeValues(path, std::vector<uint16_t>(pixels, value));
    }
    static std::vector<uint16_t> readFrame(const std::string& path)
    {
        return drive_files::readFrame(path);
    }
    static std::string readText(const std::string& path) { return drive_files::readText(path); }

    // The calibration folder as the correction folder, holding a bright
    // frame of each level (every pixel at that level), their list and the
    // dark frame.
    void calibrate(const std::vector<int>& levels)
    {
        writeText("C:\\DR_DATA\\calibrationsource.txt", kCalibrationFolder);
        std::string list;
        for (int level : levels) {
            const std::string name = calibration::BrightFileName(level).toStdString();
            writeFrame(inCalibration(name), uint16_t(level));
            list += name + "\n";
        }
        writeText(inCalibration("Bright_List.txt"), list);
        writeFrame(inCalibration("DARK.raw"), kDarkValue);
    }

    // The image-processing library's calls, e.g. "GainOffsetCorrection kind 3
    // bright 3000 dark 100" (the first pixel of each reference frame),
    // "ran_no 2", "MY_Rotate 1". `onCall` runs at each call with its name.
    void recordLibrary()
    {
        const auto first = [](const uint8_t* frame) { return frame[0] | frame[1] << 8; };
        library.GainOffsetCorrection = [=, this](uint8_t* frame, const uint8_t* bright,
                                                 const uint8_t* dark, int32_t kind) {
            record(frame,
                   "GainOffsetCorrection kind " + std::to_string(kind) + " bright "
                       + std::to_string(first(bright)) + " dark " + std::to_string(first(dark)));
        };
        library.Implement_BPM = [this](uint8_t* frame, const char* map) {
            record(frame, std::string("Implement_BPM ") + map);
        };
        library.ran_no = [this](uint8_t* frame, int32_t n) {
            record(frame, "ran_no " + std::to_string(n));
        };
        library.sh_val = [this](uint8_t* frame) { record(frame, "sh_val"); };
        library.AV = [this](uint8_t* frame) { record(frame, "AV"); };
        library.MY_Rotate = [this](uint8_t* frame, int32_t code) {
            record(frame, "MY_Rotate " + std::to_string(code));
        };
        w.framePipeline().setImageLibrary(library);
    }
    void record(uint8_t* frame, const std::string& call)
    {
        EXPECT_EQ(frame, page.frames().correcting()) << call; // never the working frame itself
        calls.push_back(call);
        if (onCall)
            onCall(call);
    }

    Parts f;
    decltype(consoleOf(f)) w = consoleOf(f);
    CAcquisition& page = w.acquisitionPage();
    CCalibration& calibrationPage = w.calibrationPage();
    ImageLibrary library; // the recording one
    std::vector<std::string> calls;
    std::function<void(const std::string&)> onCall;
};

using PipelineFixture = PipelineFixtureOn<ConsoleParts>;
