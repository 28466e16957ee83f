// Frames that are stored, not corrected: bright and dark captures into the
// calibration folder, with the levels that name a bright frame, and captures
// whose files cannot be written.
#include "calibration/calibration_page.h"
#include "resources/calibration_ids.h"
#include "tests/imaging/pipeline_fixture.h"
#include "tests/support/audit_lines.h"

namespace {

namespace fs = std::filesystem;
using namespace calibration_ids;

class FrameCaptures : public PipelineFixture {
protected:
    // As "Get Bright" or "Get Dark" leaves the page while the capture waits.
    void startCapture(int32_t mode)
    {
        w.link().m_nAcqMode = mode;
        for (int id : {kIdGetBright, kIdGetDark, kIdBpmGenerate})
            calibrationPage.EnableItem(id, id == (mode == ACQ_BRIGHT ? kIdGetBright : kIdGetDark));
    }
    bool captureEnded()
    {
        return w.link().m_nAcqMode == ACQ_NORMAL && calibrationPage.IsItemEnabled(kIdGetBright)
            && calibrationPage.IsItemEnabled(kIdGetDark)
            && calibrationPage.IsItemEnabled(kIdBpmGenerate);
    }
    QStringList listed() const
    {
        QStringList items;
        for (int i = 0; i < calibrationPage.GetItemCount(kIdBrightList); ++i)
            items << calibrationPage.GetItemString(kIdBrightList, i);
        return items;
    }
    bool storedAsReceived(const std::string& path)
    {
        const std::vector<uint16_t> stored = readFrame(path);
        return stored.size() == kPixels && std::equal(stored.begin(), stored.end(), received());
    }
};

// The two levels of a frame as received: the normal-mode level (90 percent
// of the pixels, values above 16363 counted as 16363) picks the bright frame;
// the median (values above 16383 counted as 16383, level 16383 never taken)
// names a captured one.
TEST_F(FrameCaptures, LevelsOfTheReceivedFrame)
{
    const auto uniform = [this](uint16_t value) { return [=, this] { fillReceived(value); }; };
    const struct {
        const char* name;
        std::function<void()> fill;
        int normal;
        int bright;
    } cases[] = {
        {"all 0", uniform(0), 0, 0},
        {"all 16383", uniform(16383), 16363, 0},
        {"all 65535", uniform(65535), 16363, 0},
        {"half 100, half 2000",
         [this] {
             fillReceived(100);
             std::fill(received() + kPixels / 2, received() + kPixels, 2000);
         },
         2000, 100},
        {"all 9", uniform(9), 9, 9},
        {"all 10", uniform(10), 10, 10},
        {"all 99", uniform(99), 99, 99},
        {"all 100", uniform(100), 100, 100},
        {"all 9999", uniform(9999), 9999, 9999},
        {"all 10000", uniform(10000), 10000, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(host(kCalibrationFolder));
        fs::create_directories(host(kCalibrationFolder));
        // Bright frames at the level and its neighbours: the chosen one
        // tells the level (each holds its level in every pixel).
        std::vector<int> around;
        for (int level : {c.normal - 1, c.normal, c.normal + 1})
            if (level >= 0)
                around.push_back(level);
        calibrate(around);
        c.fill();
        calls.clear();
        w.link().m_nAcqMode = ACQ_NORMAL;
        EXPECT_EQ(deliverFrame(), 0);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0],
                  "GainOffsetCorrection kind 3 bright " + std::to_string(c.normal) + " dark 100");

        // An empty list, and no file of the name that the capture should give.
        writeText(inCalibration("Bright_List.txt"), "");
        calibrationPage.FindNearestBrightLevel(0, kCalibrationFolder);
        const QString name = calibration::BrightFileName(c.bright);
        fs::remove(host(inCalibration(name.toStdString())));
        c.fill();
        startCapture(ACQ_BRIGHT);
        EXPECT_EQ(deliverFrame(), 0);
        EXPECT_EQ(listed(), QStringList{name});
        EXPECT_TRUE(storedAsReceived(inCalibration(name.toStdString())));
    }
}

TEST_F(FrameCaptures, BrightCaptureStoresTheFrameAsReceivedAndListsItOnce)
{
    writeText(inCalibration("Bright_List.txt"), "BRIGHT_02000.raw\n");
    calibrationPage.LoadBrightList(inCalibration("Bright_List.txt"));
    writeFrame(inCalibration("BRIGHT_02000.raw"), 1, 10); // an older, shorter one
    fillReceived(2000);
    received()[77] = 12345; // stored as it came, not corrected

    startCapture(ACQ_BRIGHT);
    EXPECT_EQ(deliverFrame(), 0);
    EXPECT_TRUE(storedAsReceived(inCalibration("BRIGHT_02000.raw")));
    EXPECT_EQ(listed(), QStringList{"BRIGHT_02000.raw"});
    EXPECT_EQ(readText(inCalibration("Bright_List.txt")), "BRIGHT_02000.raw\n");
    EXPECT_TRUE(captureEnded());
    EXPECT_TRUE(shown());
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(f.boxes().texts().isEmpty());

    // A new level joins the list in order, and the list file follows.
    fillReceived(1500);
    startCapture(ACQ_BRIGHT);
    EXPECT_EQ(deliverFrame(), 0);
    EXPECT_EQ(listed(), (QStringList{"BRIGHT_01500.raw", "BRIGHT_02000.raw"}));
    EXPECT_EQ(readText(inCalibration("Bright_List.txt")), "BRIGHT_01500.raw\nBRIGHT_02000.raw\n");
}

TEST_F(FrameCaptures, DarkCaptureStoresTheFrameAndRefreshesTheIndicators)
{
    calibrationPage.CheckCalibrationFiles();
    ASSERT_EQ(calibrationPage.GetDlgItemText(kIdDarkIndicator), "No Exist");
    fillReceived(1000);
    received()[5] = 3;
    startCapture(ACQ_DARK);
    EXPECT_EQ(deliverFrame(), 0);
    EXPECT_TRUE(storedAsReceived(inCalibration("DARK.raw")));
    EXPECT_EQ(drive_files::countAudited("calibration.written", "\\DARK.raw"), 1);
    EXPECT_EQ(calibrationPage.GetDlgItemText(kIdDarkIndicator), "EXIST");
    EXPECT_EQ(calibrationPage.GetDlgItemText(kIdBpmIndicator), "No Exist");
    EXPECT_TRUE(captureEnded());
    EXPECT_TRUE(shown());
    EXPECT_TRUE(calls.empty());
}

// A file that cannot be written whole is named in a box; a bright frame that
// was not written is not listed; the capture ends as any other.
TEST_F(FrameCaptures, FilesThatCannotBeWrittenAreToldAndEndTheCapture)
{
    const struct {
        const char* name;
        int32_t mode;
        const char* blocked;
        QStringList listed;
        const char* listFile;
    } cases[] = {
        {"bright frame",
         ACQ_BRIGHT,
         "BRIGHT_02000.raw",
         {"BRIGHT_01000.raw"},
         "BRIGHT_01000.raw\n"},
        {"bright list",
         ACQ_BRIGHT,
         "Bright_List.txt",
         {"BRIGHT_01000.raw", "BRIGHT_02000.raw"},
         nullptr},
        {"dark frame", ACQ_DARK, "DARK.raw", {"BRIGHT_01000.raw"}, "BRIGHT_01000.raw\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(host(kCalibrationFolder));
        fs::create_directories(host(kCalibrationFolder));
        writeText(inCalibration("Bright_List.txt"), "BRIGHT_01000.raw\n");
        calibrationPage.FindNearestBrightLevel(0, kCalibrationFolder);
        if (std::string(c.blocked) == "Bright_List.txt")
            fs::remove(host(inCalibration(c.blocked)));
        fs::create_directory(host(inCalibration(c.blocked))); // a folder in the file's place
        f.boxes().clear();
        fillReceived(2000);

        startCapture(c.mode);
        EXPECT_EQ(deliverFrame(), 0);
        EXPECT_EQ(f.boxes().texts(),
                  QStringList{"File write error.\n\nC:\\DR_DATA\\Calibration_data\\"
                              + QString::fromLatin1(c.blocked)});
        EXPECT_EQ(listed(), c.listed);
        if (c.listFile != nullptr) {
            EXPECT_EQ(readText(inCalibration("Bright_List.txt")), c.listFile);
        }
        EXPECT_TRUE(captureEnded());
        EXPECT_TRUE(shown());
    }
}

} // namespace
