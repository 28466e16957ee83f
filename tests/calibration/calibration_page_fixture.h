// CalibrationPageFixture: the console's parts without the main window
// (tests/support/console_parts.h) over the recording module, their
// Calibration page at hand, and helpers for the calibration folder on the
// fixture's drive C (paths are the console's own texts; tests/support/drive_files.h
// reads and writes them).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "calibration/calibration_files.h"
#include "core/frame_geometry.h"
#include "platform/paths.h"
#include "resources/calibration_ids.h"
#include "tests/support/console_parts.h"
#include "tests/support/drive_files.h"

class CalibrationPageFixture : public ::testing::Test {
protected:
    static constexpr size_t kPixels = size_t(frame::kSide) * frame::kSide;

    static std::string inCalibration(const std::string& name)
    {
        return calibration::InFolder(calibration::kCalibrationFolder, name);
    }
    static std::filesystem::path host(const std::string& path) { return paths::toHostPath(path); }
    QStringList listed() const
    {
        QStringList items;
        for (int i = 0; i < page.GetItemCount(calibration_ids::kIdBrightList); ++i)
            items << page.GetItemString(calibration_ids::kIdBrightList, i);
        return items;
    }

    ConsoleParts f;
    CCalibration& page = f.calibrationPage();
};
