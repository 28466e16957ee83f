// "BPM Generate" over files: the map from two frame files, each way it can
// fail with what it leaves behind, and the operator's texts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "calibration/bad_pixel_map_generation.h"
#include "core/frame_geometry.h"

namespace {

using calibration::BpmOutcome;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A frame file of one value, `bytes` long (a whole frame by default).
void writeFrame(const std::string& path, uint16_t value, std::size_t bytes = frame::kBytes)
{
    // One extra value lets an odd byte count still be covered. For bytes = 101, 51 values make 102
    // bytes, and exactly 101 are written, in host byte order.
    std::vector<uint16_t> values(bytes / 2 + 1, value);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), std::streamsize(bytes));
}

// m_folder is declared before the paths, so it exists when the path initializers call filePath on
// it.
class BpmGeneration : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }
    std::string path(const char* name) const { return m_folder.filePath(name).toStdString(); }

    QTemporaryDir m_folder;
    const std::string m_bright = path("BRIGHT_09000.raw");
    const std::string m_dark = path("DARK.raw");
    const std::string m_map = path("BPM.raw");
};

TEST_F(BpmGeneration, WritesTheMapOfTwoFrameFiles)
{
    writeFrame(m_bright, 9000);
    writeFrame(m_dark, 1000);
    // A map already exists, so the test shows that a run replaces it.
    std::ofstream(m_map) << "an older map";
    const calibration::BpmGeneration result =
        calibration::generateBadPixelMapFile(m_bright, m_dark, m_map, {});
    EXPECT_EQ(result.outcome, BpmOutcome::Generated);
    EXPECT_EQ(result.reason, "");

    const std::string map = fileText(m_map);
    // The map holds one 16-bit word per pixel, so it is the same size as a frame.
    ASSERT_EQ(map.size(), frame::kBytes);
    // Flat frames: the five seam rows only, 1 as a little-endian word.
    std::size_t ones = 0;
    for (std::size_t i = 0; i < map.size(); i += 2) {
        const int row = int(i / frame::kRowBytes);
        // With flat bright and dark frames, only the seam rows, at multiples of 512 other than row
        // 0, are marked. 15360 over five rows means every pixel of 3072 per row.
        const bool seam = row > 0 && row % 512 == 0;
        // A little-endian word: the low byte at the even offset is 1 or 0, and the high byte is 0.
        ASSERT_EQ(map[i], seam ? 1 : 0) << "row " << row;
        ASSERT_EQ(map[i + 1], 0);
        ones += seam;
    }
    EXPECT_EQ(ones, 15360u);
}

TEST_F(BpmGeneration, AFailedRunLeavesTheOldMapAsItWas)
{
    struct Case {
        const char* name;
        std::function<void()> setUp;
        BpmOutcome outcome;
        const char* named; // the file the reason names
    };
    // Two cases fix the order of checks: with both files missing, the bright one is named; with
    // the dark file missing and the bright one short, the run fails on opening before any size
    // check.
    const Case cases[] = {
        {"bright missing", [this] { writeFrame(m_dark, 1000); }, BpmOutcome::BrightMissing,
         "BRIGHT_09000.raw"},
        {"dark missing", [this] { writeFrame(m_bright, 9000); }, BpmOutcome::DarkMissing,
         "DARK.raw"},
        {"both missing: the bright one is looked for first", [] {}, BpmOutcome::BrightMissing,
         "BRIGHT_09000.raw"},
        {"bright one byte short",
         [this] {
             writeFrame(m_bright, 9000, frame::kBytes - 1);
             writeFrame(m_dark, 1000);
         },
         BpmOutcome::WrongSize, "BRIGHT_09000.raw"},
        {"dark one byte long",
         [this] {
             writeFrame(m_bright, 9000);
             writeFrame(m_dark, 1000, frame::kBytes + 1);
         },
         BpmOutcome::WrongSize, "DARK.raw"},
        {"dark missing and bright short: opening comes before the sizes",
         [this] { writeFrame(m_bright, 9000, 100); }, BpmOutcome::DarkMissing, "DARK.raw"},
        {"a link in place of the bright frame",
         [this] {
             // The link's target is a whole frame, yet a link in place of the bright file still
             // counts as missing.
             writeFrame(m_folder.filePath("elsewhere.raw").toStdString(), 9000);
             std::filesystem::create_symlink(m_folder.filePath("elsewhere.raw").toStdString(),
                                             m_bright);
             writeFrame(m_dark, 1000);
         },
         BpmOutcome::BrightMissing, "BRIGHT_09000.raw"},
        {"a folder in place of the bright frame",
         [this] {
             std::filesystem::create_directory(m_bright);
             writeFrame(m_dark, 1000);
         },
         BpmOutcome::BrightMissing, "BRIGHT_09000.raw"},
        // Opening a FIFO for reading would wait for a writer.
        {"a FIFO in place of the dark frame",
         [this] {
             writeFrame(m_bright, 9000);
             // A blocking read open of this FIFO would hang the test; generation must report it as
             // missing.
             ASSERT_EQ(::mkfifo(m_dark.c_str(), 0600), 0);
         },
         BpmOutcome::DarkMissing, "DARK.raw"},
        {"a folder in place of the map",
         [this] {
             writeFrame(m_bright, 9000);
             writeFrame(m_dark, 1000);
             std::filesystem::remove(m_map);
             // The map's path is a folder, so writing fails, and the folder must still be there
             // afterwards.
             std::filesystem::create_directory(m_map);
         },
         BpmOutcome::MapNotWritten, "BPM.raw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears whatever the previous case left, including a folder or a FIFO in a file's place.
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.path().toStdString()))
            std::filesystem::remove_all(entry.path());
        std::ofstream(m_map) << "an older map";
        c.setUp();
        const calibration::BpmGeneration result =
            calibration::generateBadPixelMapFile(m_bright, m_dark, m_map, {});
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_NE(result.reason.find(c.named), std::string::npos) << result.reason;
        // If the map is still a file, it holds the old text; otherwise it is the folder the case
        // made.
        if (std::filesystem::is_regular_file(m_map))
            EXPECT_EQ(fileText(m_map), "an older map");
        else
            EXPECT_TRUE(std::filesystem::is_directory(m_map));
        // Nothing else appeared: no temporary map is left behind.
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.path().toStdString()))
            files += entry.path().filename().string().rfind(".BPM", 0) == 0;
        EXPECT_EQ(files, 0);
    }
}

TEST(BpmGenerationText, TheOperatorIsToldWhatFailedInTheSystemsWords)
{
    const std::string bright = "C:\\DR_DATA\\Calibration_data\\BRIGHT_08123.raw";
    const std::string dark = "C:\\DR_DATA\\Calibration_data\\DARK.raw";
    const std::string map = "C:\\DR_DATA\\Calibration_data\\BPM.raw";
    // The texts must match character for character, backtick included. Paths appear exactly as
    // passed, and WrongSize names no path.
    const std::pair<BpmOutcome, std::string> cases[] = {
        {BpmOutcome::Generated, "BPM Generated!!"},
        {BpmOutcome::BrightMissing,
         "C:\\DR_DATA\\Calibration_data\\BRIGHT_08123.raw Can`t find file."},
        {BpmOutcome::DarkMissing, "C:\\DR_DATA\\Calibration_data\\DARK.raw Can`t find file."},
        {BpmOutcome::WrongSize, "Image's size is wrong!!"},
        {BpmOutcome::MapNotWritten, "C:\\DR_DATA\\Calibration_data\\BPM.raw Can`t write file."},
    };
    for (const auto& [outcome, text] : cases)
        EXPECT_EQ(calibration::bpmGenerationText(outcome, bright, dark, map), text);
}

} // namespace
