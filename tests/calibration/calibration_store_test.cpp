// The calibration store over a drive C in a temporary folder: reading,
// writing and searching the bright list, the indicators, the correction
// folder and the "Setting.ini" text.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "calibration/calibration_files.h"
#include "calibration/calibration_store.h"
#include "platform/paths.h"
#include "tests/support/fifo_guard.h"

namespace {

namespace fs = std::filesystem;
using namespace calibration;

constexpr char kListPath[] = "C:\\DR_DATA\\Calibration_data\\Bright_List.txt";

class CalibrationStoreTest : public ::testing::Test {
protected:
    CalibrationStoreTest()
    {
        paths::setDriveCFolder(fs::path(m_root.path().toStdString()) / "drive_c");
        fs::create_directories(host(kCalibrationFolder));
    }

    static fs::path host(const std::string& path) { return paths::toHostPath(path); }
    static void write(const std::string& path, const std::string& content)
    {
        std::ofstream(host(path), std::ios::binary) << content;
    }
    static std::string read(const std::string& path)
    {
        std::ifstream in(host(path), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }

    QTemporaryDir m_root;
    CalibrationStore store;
};

TEST_F(CalibrationStoreTest, NearestLevelTakesTheEarlierEntryOnEqualDistances)
{
    const struct {
        const char* list;
        int level;
        int nearest;
    } cases[] = {
        {"BRIGHT_01000.raw\nBRIGHT_03000.raw\n", 2000, 1000},
        {"BRIGHT_01000.raw\nBRIGHT_03000.raw\n", 2001, 3000},
        {"BRIGHT_01000.raw\nBRIGHT_03000.raw\n", 0, 1000},
        {"BRIGHT_01000.raw\nBRIGHT_03000.raw\n", 16383, 3000},
        {"BRIGHT_05000.raw\n", 0, 5000},
        {"BRIGHT_05000.raw\n", 16363, 5000},
        // The list is sorted as it is read, so the file's order does not matter.
        {"BRIGHT_03000.raw BRIGHT_01000.raw", 2000, 1000},
    };
    for (const auto& c : cases) {
        write(kListPath, c.list);
        EXPECT_EQ(store.FindNearestBrightLevel(c.level, kCalibrationFolder), c.nearest)
            << c.list << " " << c.level;
    }
}

TEST_F(CalibrationStoreTest, NearestLevelRefillsTheListFromTheFolderOrFindsNone)
{
    store.InsertBrightName("BRIGHT_09999.raw");
    write(kListPath, "BRIGHT_03000.raw\r\nBRIGHT_01000.raw\r\n");
    EXPECT_EQ(store.FindNearestBrightLevel(0, kCalibrationFolder), 1000);
    EXPECT_EQ(store.brightList(), (QStringList{"BRIGHT_01000.raw", "BRIGHT_03000.raw"}));

    // White space only, and a missing list file: none, and the list stays empty.
    write(kListPath, " \r\n\t");
    EXPECT_EQ(store.FindNearestBrightLevel(0, kCalibrationFolder), -1);
    EXPECT_TRUE(store.brightList().isEmpty());
    store.InsertBrightName("BRIGHT_09999.raw");
    EXPECT_EQ(store.FindNearestBrightLevel(0, "C:\\DR_DATA\\nowhere"), -1);
    EXPECT_TRUE(store.brightList().isEmpty());
    // A folder text ending in a line break names no folder there is.
    write(kListPath, "BRIGHT_01000.raw\n");
    EXPECT_EQ(store.FindNearestBrightLevel(0, std::string(kCalibrationFolder) + "\n"), -1);
    // The folder's list file is found whatever its letter case.
    fs::rename(host(kListPath), host("C:\\DR_DATA\\Calibration_data\\BRIGHT_LIST.TXT"));
    EXPECT_EQ(store.FindNearestBrightLevel(0, kCalibrationFolder), 1000);
}

TEST_F(CalibrationStoreTest, LoadingAddsToTheListInTheListControlsOrder)
{
    store.InsertBrightName("BRIGHT_02000.raw");
    write(kListPath, "BRIGHT_03000.raw\nbright_02000.raw\nBRIGHT_01000.raw\nBRIGHT_02000.raw\n");
    ASSERT_TRUE(store.LoadBrightList(kListPath));
    // Letter case is ignored in the order, and an equal name goes after
    // those already there, as the sorted list control puts it.
    EXPECT_EQ(store.brightList(),
              (QStringList{"BRIGHT_01000.raw", "BRIGHT_02000.raw", "bright_02000.raw",
                           "BRIGHT_02000.raw", "BRIGHT_03000.raw"}));
    EXPECT_EQ(store.InsertBrightName("bright_02000.raw"), 4);
    EXPECT_TRUE(store.ContainsExactly("bright_02000.raw"));
    EXPECT_FALSE(store.ContainsExactly("BRIGHT_02000.RAW"));

    // A list file that cannot be read changes nothing.
    const QStringList before = store.brightList();
    fs::remove(host(kListPath));
    EXPECT_FALSE(store.LoadBrightList(kListPath));
    fs::create_directory(host(kListPath)); // a folder in its place
    EXPECT_FALSE(store.LoadBrightList(kListPath));
    EXPECT_EQ(store.brightList(), before);
}

TEST_F(CalibrationStoreTest, OversizedListFileIsNotRead)
{
    write(kListPath, "BRIGHT_01000.raw\n" + std::string(CalibrationStore::kMaxListFileBytes, ' '));
    EXPECT_FALSE(store.LoadBrightList(kListPath));
    EXPECT_TRUE(store.brightList().isEmpty());
}

TEST_F(CalibrationStoreTest, SavingWritesTheWholeListWithLineFeeds)
{
    write(kListPath, "old content that is longer than the new one\n");
    store.InsertBrightName("BRIGHT_03000.raw");
    store.InsertBrightName("BRIGHT_01000.raw");
    ASSERT_TRUE(store.SaveBrightList().ok());
    EXPECT_EQ(read(kListPath), "BRIGHT_01000.raw\nBRIGHT_03000.raw\n");

    // Deleting the only entry leaves an empty file.
    store.RemoveBrightName(1);
    store.RemoveBrightName(0);
    store.RemoveBrightName(0); // nothing left to remove
    ASSERT_TRUE(store.SaveBrightList().ok());
    EXPECT_TRUE(fs::exists(host(kListPath)));
    EXPECT_EQ(read(kListPath), "");

    // A folder in the file's place: refused, with the reason.
    fs::remove(host(kListPath));
    fs::create_directory(host(kListPath));
    EXPECT_FALSE(store.SaveBrightList().ok());
}

TEST_F(CalibrationStoreTest, IndicatorsAskForExactNamesOfFiles)
{
    const struct {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::string> folders;
        const char* dark;
        const char* bpm;
    } cases[] = {
        {"empty folder", {}, {}, "No Exist", "No Exist"},
        {"DARK.raw and BPM.RAW", {"DARK.raw", "BPM.RAW"}, {}, "EXIST", "EXIST"},
        {"DARK.RAW and BPM.raw", {"DARK.RAW", "BPM.raw"}, {}, "EXIST", "EXIST"},
        {"other letter cases", {"Dark.raw", "bpm.raw", "DARK.Raw"}, {}, "No Exist", "No Exist"},
        {"folders of those names", {}, {"DARK.raw", "BPM.raw"}, "No Exist", "No Exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(host(kCalibrationFolder));
        fs::create_directories(host(kCalibrationFolder));
        for (const std::string& file : c.files)
            write(InFolder(kCalibrationFolder, file), "x");
        for (const std::string& folder : c.folders)
            fs::create_directory(host(InFolder(kCalibrationFolder, folder)));
        store.CheckCalibrationFiles();
        EXPECT_EQ(store.darkIndicator(), QString::fromLatin1(c.dark));
        EXPECT_EQ(store.bpmIndicator(), QString::fromLatin1(c.bpm));
    }
    // The check looks at the calibration folder only, and a missing folder
    // has neither.
    fs::remove_all(host(kCalibrationFolder));
    store.CheckCalibrationFiles();
    EXPECT_EQ(store.darkIndicator(), "No Exist");
}

// A link or a FIFO in place of the bright list or of the correction source is
// refused at once: not followed, never waited on.
TEST_F(CalibrationStoreTest, ALinkOrAFifoInPlaceOfItsTextFilesIsRefused)
{
    write("C:\\DR_DATA\\elsewhere.txt", "BRIGHT_01000.raw\n");
    for (const std::string& path : {std::string(kListPath), std::string(kCorrectionSourcePath)}) {
        SCOPED_TRACE(path);
        auto readIt = [&] {
            CalibrationStore fresh;
            return path == kListPath ? fresh.LoadBrightList(path) : !ReadCorrectionFolder().empty();
        };
        fs::create_symlink(host("C:\\DR_DATA\\elsewhere.txt"), host(path));
        EXPECT_FALSE(readIt()) << "a link";
        fs::remove(host(path));
        ASSERT_EQ(::mkfifo(host(path).c_str(), 0600), 0);
        expectNoWaitOnFifo(host(path).string(), [&] { EXPECT_FALSE(readIt()) << "a FIFO"; });
        fs::remove(host(path));
    }
}

TEST_F(CalibrationStoreTest, CorrectionFolderIsTheFileTextUpToItsFirstNul)
{
    EXPECT_EQ(ReadCorrectionFolder(), ""); // no file
    const struct {
        std::string content;
        std::string folder;
    } cases[] = {
        {"C:\\DR_DATA\\Calibration_data", "C:\\DR_DATA\\Calibration_data"},
        {"C:\\DR_DATA\\Calibration_data\r\n", "C:\\DR_DATA\\Calibration_data\r\n"},
        {" D:\\cal ", " D:\\cal "},
        {std::string("C:\\a\0C:\\b", 9), "C:\\a"},
        {"", ""},
    };
    for (const auto& c : cases) {
        write(kCorrectionSourcePath, c.content);
        EXPECT_EQ(ReadCorrectionFolder(), c.folder);
    }
    fs::remove(host(kCorrectionSourcePath));
    fs::create_directory(host(kCorrectionSourcePath));
    EXPECT_EQ(ReadCorrectionFolder(), "");
}

} // namespace
