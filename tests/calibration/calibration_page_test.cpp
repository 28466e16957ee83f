// The Calibration page's controls and the store operations that keep the
// bright list and the indicators on show.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>

#include <filesystem>
#include <fstream>

#include "calibration/calibration_files.h"
#include "calibration/calibration_ids.h"
#include "platform/paths.h"
#include "tests/support/main_window_fixture.h"

namespace {

using namespace calibration_ids;

TEST(CalibrationPage, HasEveryControlOfItsTemplate)
{
    MainWindowFixture f;
    CCalibration& page = f.window().calibrationPage();
    const struct {
        int id;
        const char* kind;
        bool shown;
        bool enabled;
    } controls[] = {
        {kIdGetBright, "QPushButton", true, true},
        {kIdGetDark, "QPushButton", true, true},
        {kIdDeleteBrightFile, "QPushButton", true, true},
        {kIdBrightList, "QListWidget", true, true},
        {kIdBrightHigh, "QLineEdit", true, true},
        {kIdBrightLow, "QLineEdit", true, true},
        {kIdDarkHigh, "QLineEdit", true, true},
        {kIdDarkLow, "QLineEdit", true, true},
        {kIdBpmGenerate, "QPushButton", true, true},
        {kIdBrightnessValue, "QLabel", true, true},
        {kIdContrastValue, "QLabel", true, true},
        {kIdBrightnessSlider, "ReleasedSlider", true, true},
        {kIdContrastSlider, "ReleasedSlider", true, true},
        {kIdSaveBmp, "QPushButton", true, true},
        {kIdBmpPath, "QLineEdit", true, true},
        {kIdDarkIndicator, "QLineEdit", true, true},
        {kIdBpmIndicator, "QLineEdit", true, true},
        {kIdDarkAverage, "QPushButton", false, true},
        {kIdDarkAverageDone, "QLineEdit", false, false},
        {kIdDarkAverageCount, "QLineEdit", false, true},
    };
    for (const auto& c : controls) {
        QWidget* control = page.GetDlgItem(c.id);
        ASSERT_NE(control, nullptr) << c.id;
        EXPECT_STREQ(control->metaObject()->className(), c.kind) << c.id;
        EXPECT_EQ(page.IsItemShown(c.id), c.shown) << c.id;
        EXPECT_EQ(page.IsItemEnabled(c.id), c.enabled) << c.id;
    }
    EXPECT_EQ(page.GetDlgItemText(kIdGetBright), "Get Bright");
    EXPECT_TRUE(page.item<QLineEdit>(kIdBmpPath)->isReadOnly());
}

TEST(CalibrationPage, ShowsTheStoresListAndIndicators)
{
    MainWindowFixture f;
    CCalibration& page = f.window().calibrationPage();
    const auto host = [](const std::string& name) {
        return paths::toHostPath(calibration::InFolder(calibration::kCalibrationFolder, name));
    };
    std::ofstream(host("Bright_List.txt")) << "BRIGHT_03000.raw\nBRIGHT_01000.raw\n";
    std::ofstream(host("DARK.RAW")) << "x";

    EXPECT_EQ(page.FindNearestBrightLevel(2500, calibration::kCalibrationFolder), 3000);
    const auto listed = [&] {
        QStringList items;
        for (int i = 0; i < page.GetItemCount(kIdBrightList); ++i)
            items << page.GetItemString(kIdBrightList, i);
        return items;
    };
    EXPECT_EQ(listed(), (QStringList{"BRIGHT_01000.raw", "BRIGHT_03000.raw"}));

    // A captured name is added once; another letter case is another name.
    page.AddBrightName("BRIGHT_02000.raw");
    page.AddBrightName("BRIGHT_02000.raw");
    page.AddBrightName("BRIGHT_01000.RAW");
    EXPECT_EQ(listed(),
              (QStringList{"BRIGHT_01000.raw", "BRIGHT_01000.RAW", "BRIGHT_02000.raw",
                           "BRIGHT_03000.raw"}));
    EXPECT_EQ(listed(), page.store().brightList());

    page.CheckCalibrationFiles();
    EXPECT_EQ(page.GetDlgItemText(kIdDarkIndicator), "EXIST");
    EXPECT_EQ(page.GetDlgItemText(kIdBpmIndicator), "No Exist");
}

} // namespace
