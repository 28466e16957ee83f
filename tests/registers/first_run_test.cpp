// The installer's first-run set-up (scripts/first-run.sh) read back the way
// the console reads it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/paths.h"
#include "registers/parameter_file.h"
#include "zelvar_module/protocol/register_codecs.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode, so carriage returns and a missing final line end still show
// up in the comparisons.
std::string readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds a shell command from VELA_SOURCE_DIR and the drive path, which is wrapped in single
// quotes so a path with spaces stays one argument. The script's output is discarded, and the raw
// std::system status is returned, so 0 means the script ran and exited with 0.
int runFirstRun(const fs::path& drive)
{
    const std::string command = std::string(VELA_SOURCE_DIR) + "/scripts/first-run.sh --drive-c '"
        + drive.string() + "' > /dev/null";
    return std::system(command.c_str());
}

class FirstRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder name carries the process ID, so test processes running at the same time never
        // share a drive folder.
        m_drive = fs::temp_directory_path() / ("zelvar-first-run-" + std::to_string(::getpid()));
        // Removing the folder first means a leftover from an earlier run cannot be mistaken for
        // the script's output.
        fs::remove_all(m_drive);
        paths::setDriveCFolder(m_drive);
    }
    void TearDown() override { fs::remove_all(m_drive); }

    fs::path m_drive;
};

TEST_F(FirstRunTest, WritesTheDeliveredWordsAndTheCorrectionFolder)
{
    // Asserted so that nothing is read back after a failed script run.
    ASSERT_EQ(runFirstRun(m_drive), 0);

    // Read through the same fixed file name the console uses, which setDriveCFolder has mapped
    // under m_drive.
    const ParameterSet set = readParameterFile(kFixedParameterFile);
    EXPECT_EQ(set.words.GateMode, 1073741927u);
    EXPECT_EQ(set.words.GateTimingValue, 10485790u);
    EXPECT_EQ(set.words.GateTiming, 163855560u);
    EXPECT_EQ(set.words.ReadyTiming, 262144200u);
    EXPECT_EQ(set.words.ELTiming, static_cast<uint32_t>(-2146827288));
    EXPECT_EQ(set.words.ChargeTiming, 263996u);
    EXPECT_EQ(set.words.IRCustom, 65536000u);
    EXPECT_EQ(set.option, 18u);
    // The point of it all: an exposure that is not zero long (0x09C4 ms).
    EXPECT_EQ(zelvar::decodeGateTiming(set.words.GateTiming).exposePeriod, 2500);

    // No line end: it would become part of the folder's name.
    EXPECT_EQ(readAll(m_drive / "DR_DATA" / "calibrationsource.txt"),
              "C:\\DR_DATA\\Calibration_data");
}

TEST_F(FirstRunTest, NeverOverwritesEitherFile)
{
    // Both files are created in advance at the paths the first test reads, each with content the
    // script would never write.
    const fs::path parameters = m_drive / "DR_DATA" / "Calibration_data" / "zelvar.ini";
    const fs::path source = m_drive / "DR_DATA" / "calibrationsource.txt";
    fs::create_directories(parameters.parent_path());
    std::ofstream(parameters) << "[Zelvar_Config]\nGateMode=5\n";
    std::ofstream(source) << "D:\\Elsewhere";

    ASSERT_EQ(runFirstRun(m_drive), 0);

    EXPECT_EQ(readAll(parameters), "[Zelvar_Config]\nGateMode=5\n");
    EXPECT_EQ(readAll(source), "D:\\Elsewhere");
    // rfind with position 0 tests for a prefix, so npos means this entry's name does not start
    // with ".first-run".
    for (const auto& entry : fs::directory_iterator(parameters.parent_path()))
        EXPECT_EQ(entry.path().filename().string().rfind(".first-run", 0), std::string::npos)
            << "a temporary file was left behind";
}

} // namespace
