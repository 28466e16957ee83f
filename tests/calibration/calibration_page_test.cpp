// The Calibration page's controls, its preparation, the store operations that
// keep the bright list and the indicators on show, the brightness and
// contrast sliders and "Save BMP".
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "calibration/calibration_files.h"
#include "kernels/display_conversion.h"
#include "platform/paths.h"
#include "resources/acquisition_ids.h"
#include "resources/calibration_ids.h"
#include "tests/calibration/calibration_page_fixture.h"
#include "tests/support/console_parts.h"

namespace {

using namespace calibration_ids;

// Every control must exist with the given Qt class and state. The averaging controls start hidden,
// and the done counter is also disabled.
TEST(CalibrationPage, HasEveryControlOfItsTemplate)
{
    ConsoleParts f;
    CCalibration& page = f.calibrationPage();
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
        {kIdAverageBright, "QCheckBox", false, true},
        {kIdDarkAverageFrame, "QGroupBox", false, true},
        {kIdDarkAverageLabel, "QLabel", false, true},
    };
    for (const auto& c : controls) {
        QWidget* control = page.GetDlgItem(c.id);
        ASSERT_NE(control, nullptr) << c.id;
        EXPECT_STREQ(control->metaObject()->className(), c.kind) << c.id;
        EXPECT_EQ(page.IsItemShown(c.id), c.shown) << c.id;
        EXPECT_EQ(page.IsItemEnabled(c.id), c.enabled) << c.id;
    }
    EXPECT_EQ(page.GetDlgItemText(kIdGetBright), "Get Bright");
    // The BMP path is only shown, never typed in.
    EXPECT_TRUE(page.item<QLineEdit>(kIdBmpPath)->isReadOnly());
}

TEST(CalibrationPage, ShowsTheStoresListAndIndicators)
{
    ConsoleParts f;
    CCalibration& page = f.calibrationPage();
    const auto host = [](const std::string& name) {
        return paths::toHostPath(calibration::InFolder(calibration::kCalibrationFolder, name));
    };
    // The list file holds the levels out of order, and the dark file has an upper-case extension.
    std::ofstream(host("Bright_List.txt")) << "BRIGHT_03000.raw\nBRIGHT_01000.raw\n";
    std::ofstream(host("DARK.RAW")) << "x";

    // 2500 is 500 from 3000 and 1500 from 1000, so 3000 is nearest. The same call fills the page's
    // list from the list file.
    EXPECT_EQ(page.FindNearestBrightLevel(2500, calibration::kCalibrationFolder), 3000);
    const auto listed = [&] {
        QStringList items;
        for (int i = 0; i < page.GetItemCount(kIdBrightList); ++i)
            items << page.GetItemString(kIdBrightList, i);
        return items;
    };
    // Sorted, not in the file's order.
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
    // The upper-case DARK.RAW still counts as the dark file; no BPM file was laid.
    EXPECT_EQ(page.GetDlgItemText(kIdDarkIndicator), "EXIST");
    EXPECT_EQ(page.GetDlgItemText(kIdBpmIndicator), "No Exist");
}

// Preparation prepares the sliders whatever the folder holds, then reads the
// list file of the calibration folder and only then writes "Setting.ini".
TEST(CalibrationPage, PreparationStopsWhereTheFolderFailsIt)
{
    namespace fs = std::filesystem;
    // calibration::InFolder builds the console-style path, which paths::toHostPath maps onto the
    // fixture's drive.
    const std::string folder = calibration::kCalibrationFolder;
    const std::string listFile = calibration::InFolder(folder, "Bright_List.txt");
    const std::string settingIni = calibration::InFolder(folder, "Setting.ini");
    const struct {
        const char* name;
        std::function<void()> lay; // runs before the pages start
        QStringList list;
        bool settingWritten;
        QStringList boxes;
    } cases[] = {
        // The first start: the Acquisition page makes the empty folder.
        {"empty drive", [] {}, {}, false, {}},
        {"list file",
         [&] {
             fs::create_directories(paths::toHostPath(folder));
             std::ofstream(paths::toHostPath(listFile)) << "BRIGHT_03000.raw\nBRIGHT_01000.raw\n";
         },
         {"BRIGHT_01000.raw", "BRIGHT_03000.raw"},
         true,
         {}},
        {"Setting.ini cannot be written",
         [&] {
             fs::create_directories(paths::toHostPath(settingIni)); // a folder in its place
             std::ofstream(paths::toHostPath(listFile)) << "";
         },
         {},
         false,
         {"Check Setting.ini\n\nC:\\DR_DATA\\Calibration_data\\Setting.ini"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's lay runs before the pages start, so each start sees a different folder.
        ConsoleParts f(c.lay);
        CCalibration& page = f.calibrationPage();

        // The indicators, thresholds and counts hold the page's defaults whatever the folder
        // holds.
        EXPECT_EQ(page.GetDlgItemText(kIdDarkIndicator), "No Exist");
        EXPECT_EQ(page.GetDlgItemText(kIdBpmIndicator), "No Exist");
        for (const auto& [id, text] : {std::pair{kIdBrightHigh, "25"},
                                       {kIdBrightLow, "25"},
                                       {kIdDarkHigh, "900"},
                                       {kIdDarkLow, "900"},
                                       {kIdDarkAverageCount, "20"},
                                       {kIdDarkAverageDone, "0"}})
            EXPECT_EQ(page.GetDlgItemText(id), text) << id;
        // The widget and the store agree on the list read from the file, which is sorted in the
        // second case.
        EXPECT_EQ(page.store().brightList(), c.list);
        EXPECT_EQ(page.GetItemCount(kIdBrightList), c.list.size());
        const fs::path ini = paths::toHostPath(settingIni);
        // Setting.ini is written only when a list file was read. On an empty drive nothing is
        // written and no box is shown.
        EXPECT_EQ(fs::is_regular_file(ini), c.settingWritten);
        if (c.settingWritten) {
            // The file's bytes must equal the fixed text exactly; binary mode keeps the line ends
            // as written.
            std::ifstream in(ini, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
                      calibration::kSettingIniText);
        }
        EXPECT_EQ(f.boxes().texts(), c.boxes);

        // Always prepared, a first start included: -16383 .. 16383 in steps
        // of 128 and -100 .. 100 in steps of 10, both at 0, no tick marks.
        const auto* brightness = page.item<QSlider>(kIdBrightnessSlider);
        const auto* contrast = page.item<QSlider>(kIdContrastSlider);
        EXPECT_EQ(brightness->minimum(), -16383);
        EXPECT_EQ(brightness->maximum(), 16383);
        EXPECT_EQ(brightness->tickInterval(), 128);
        EXPECT_EQ(brightness->pageStep(), 128);
        EXPECT_EQ(contrast->minimum(), -100);
        EXPECT_EQ(contrast->maximum(), 100);
        // The contrast tick interval is 1 even though no tick marks are drawn.
        EXPECT_EQ(contrast->tickInterval(), 1);
        EXPECT_EQ(contrast->pageStep(), 10);
        for (const QSlider* slider : {brightness, contrast}) {
            EXPECT_EQ(slider->value(), 0);
            EXPECT_EQ(slider->tickPosition(), QSlider::NoTicks);
            EXPECT_EQ(slider->orientation(), Qt::Horizontal);
        }
        EXPECT_EQ(page.GetDlgItemText(kIdBrightnessValue), "0");
        EXPECT_EQ(page.GetDlgItemText(kIdContrastValue), "0");
    }
}

// On a first start's empty drive: the sliders work without any calibration data.
class CalibrationDisplay : public CalibrationPageFixture {
protected:
    // The ramp steps by 7 and wraps at 16384, so the working frame spans 0 to 16383 and every
    // adjustment changes the display.
    CalibrationDisplay()
    {
        // A ramp in the working frame, so that brightness and contrast show.
        auto* image = reinterpret_cast<uint16_t*>(acquisition.frames().image());
        for (size_t i = 0; i < kPixels; ++i)
            image[i] = uint16_t((i * 7) % 16384);
        // Each redraw of the image view is counted, so the tests can see how many redraws the
        // sliders caused.
        f.imageView().setDrawnHandler([this] { ++m_nDrawn; });
    }

    // The display image as the given adjustments make it of the working frame.
    std::vector<uint8_t> displayFor(int brightness, int contrast) const
    {
        // The expected bytes come from the same conversion, using the Acquisition page's current
        // display shift. The check is therefore of the settings passed, not of the conversion
        // itself.
        std::vector<uint8_t> display(frame::kDisplayBytes);
        kernels::convertForDisplay(
            reinterpret_cast<const uint16_t*>(acquisition.frames().image()), display.data(),
            kPixels, acquisition.GetCurSel(acquisition_ids::kIdDisplayShift), brightness, contrast);
        return display;
    }
    std::vector<uint8_t> shown() const
    {
        return {acquisition.frames().display(),
                acquisition.frames().display() + frame::kDisplayBytes};
    }

    CAcquisition& acquisition = f.acquisitionPage();
    int m_nDrawn = 0;
};

// Each release stores its value, shows it in the label and redraws once. One brightness and two
// contrast releases give 3 redraws, and contrast back at 0 gives the brightness-only image again.
TEST_F(CalibrationDisplay, ReleasedSlidersSetTheAdjustmentAndRedraw)
{
    const QString stamp = acquisition.GetDlgItemText(acquisition_ids::kIdTimeLabel);
    page.SetSliderPos(kIdBrightnessSlider, -200);
    page.SendSliderReleased(kIdBrightnessSlider);
    EXPECT_EQ(page.displaySettings().brightness, -200);
    EXPECT_EQ(page.GetDlgItemText(kIdBrightnessValue), "-200");
    EXPECT_EQ(m_nDrawn, 1);
    EXPECT_TRUE(shown() == displayFor(-200, 0));

    page.SetSliderPos(kIdContrastSlider, 40);
    page.SendSliderReleased(kIdContrastSlider);
    EXPECT_EQ(page.displaySettings().contrast, 40);
    EXPECT_TRUE(shown() == displayFor(-200, 40));
    page.SetSliderPos(kIdContrastSlider, 0);
    page.SendSliderReleased(kIdContrastSlider);
    EXPECT_EQ(page.displaySettings().contrast, 0);
    EXPECT_EQ(page.GetDlgItemText(kIdContrastValue), "0");
    EXPECT_EQ(m_nDrawn, 3);
    EXPECT_TRUE(shown() == displayFor(-200, 0));
    // Adjusting the picture is no new acquisition.
    EXPECT_EQ(acquisition.GetDlgItemText(acquisition_ids::kIdTimeLabel), stamp);

    // A slider moved without a release changes nothing.
    page.SetSliderPos(kIdBrightnessSlider, 300);
    // SetSliderPos alone moves the slider but stores nothing.
    EXPECT_EQ(page.displaySettings().brightness, -200);
}

TEST_F(CalibrationDisplay, SaveBmpWritesTheDisplayImageUnderTheChosenName)
{
    page.SetSliderPos(kIdBrightnessSlider, 1000);
    page.SendSliderReleased(kIdBrightnessSlider);
    // These display bytes, taken before saving, are what every saved file must hold.
    const std::vector<uint8_t> display = shown();
    const QString folder = QString::fromStdString(f.driveC().string());
    const struct {
        const char* chosen;
        const char* written;
    } names[] = {
        {"scan", "scan.bmp"},
        {"scan.bmp", "scan.bmp"},
        {"map", "map.bmp"},
        {"scan.BMP", "scan.BMP.bmp"},
    };
    // ".bmp" is added unless the chosen name already ends in lower-case ".bmp". So "scan.BMP"
    // becomes "scan.BMP.bmp", and no file named "scan.BMP" is made.
    for (const auto& n : names) {
        SCOPED_TRACE(n.chosen);
        // Each queued answer is what the save dialog returns; the written path then shows in the
        // read-only path field.
        f.files().queueSaveAnswer(folder + "/" + n.chosen);
        page.SendCommand(kIdSaveBmp);
        const QString written = folder + "/" + n.written;
        EXPECT_TRUE(std::filesystem::is_regular_file(written.toStdString()));
        EXPECT_EQ(page.GetDlgItemText(kIdBmpPath), written);
    }
    EXPECT_FALSE(std::filesystem::exists(f.driveC() / "scan.BMP"));

    // The first dialog opens in the export folder under the data folder, the
    // later ones where the last file went; never in the current directory,
    // and each proposes a name of its own (a time stamp), not "*.bmp".
    const QRegularExpression stamped(R"(^\d{8}_\d{6}\.bmp$)");
    const auto& first = f.files().saveRequests().front();
    EXPECT_EQ(QFileInfo(first.proposedPath).path(), f.hostPath("C:\\DR_DATA\\Export"));
    EXPECT_TRUE(stamped.match(QFileInfo(first.proposedPath).fileName()).hasMatch())
        << first.proposedPath.toStdString();
    const auto& request = f.files().saveRequests().back();
    EXPECT_EQ(QFileInfo(request.proposedPath).path(), folder);
    EXPECT_TRUE(stamped.match(QFileInfo(request.proposedPath).fileName()).hasMatch());
    // The log names the file as the console names paths.
    EXPECT_EQ(f.logTexts().front(), "Saved: C:\\scan.BMP.bmp");
    EXPECT_EQ(request.filter, "Save files(*.bmp) (*.bmp)");

    std::ifstream in(f.driveC() / "scan.bmp", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    // 54 header bytes plus 3072 × 3072 pixels of 3 bytes each: 54 + 28311552 = 28311606.
    ASSERT_EQ(bytes.size(), 28311606u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(uint8_t(bytes[54]), display[0]); // blue of the top-left pixel
    QImage image;
    ASSERT_TRUE(image.load(folder + "/scan.bmp"));
    ASSERT_EQ(image.size(), QSize(3072, 3072));
    const QImage rgb = image.convertToFormat(QImage::Format_BGR888);
    bool same = true;
    // A row of 3072 × 3 = 9216 bytes needs no padding, so each converted row is compared directly
    // with the display's row.
    for (int y = 0; y < 3072 && same; ++y)
        same = std::memcmp(rgb.constScanLine(y), display.data() + size_t(y) * 9216, 9216) == 0;
    EXPECT_TRUE(same) << "the file does not show the display image";
}

// With no answer queued, the dialog is cancelled; nothing changes and no box shows.
TEST_F(CalibrationDisplay, CancelledOrUnwritableSaveLeavesTheLastPathShown)
{
    page.SetDlgItemText(kIdBmpPath, "/earlier/scan.bmp");
    page.SendCommand(kIdSaveBmp); // nothing queued: the operator cancels
    EXPECT_EQ(page.GetDlgItemText(kIdBmpPath), "/earlier/scan.bmp");
    EXPECT_TRUE(f.boxes().texts().isEmpty());

    // A folder that does not exist makes the write fail. The box names the path with ".bmp" added,
    // the folder is not created, and the path field keeps the earlier file.
    const std::string missing = (f.driveC() / "no such folder" / "scan").string();
    f.files().queueSaveAnswer(QString::fromStdString(missing));
    page.SendCommand(kIdSaveBmp);
    EXPECT_EQ(f.boxes().texts(),
              QStringList{QString::fromStdString("File write error.\n\n" + missing + ".bmp")});
    EXPECT_EQ(page.GetDlgItemText(kIdBmpPath), "/earlier/scan.bmp");
    EXPECT_FALSE(std::filesystem::exists(f.driveC() / "no such folder"));
    // One save request is made per press, the cancelled one included.
    EXPECT_EQ(f.files().saveRequests().size(), 2u);
}

} // namespace
