// Parameter files through real files in a temporary drive C folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/durable_file.h"
#include "platform/paths.h"
#include "registers/parameter_file.h"

namespace fs = std::filesystem;

namespace {

class ParameterFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder name includes both the process ID and the test name, so each test gets a
        // folder of its own.
        m_drive = fs::temp_directory_path()
            / ("zelvar-params-" + std::to_string(::getpid()) + "-"
               + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_drive);
        fs::create_directories(m_drive);
        paths::setDriveCFolder(m_drive);
    }
    void TearDown() override
    {
        // The default rename is restored in TearDown, so a test that fails after injecting a
        // rename still leaves the normal one in place for the tests that follow.
        files::testing::setRename({});
        fs::remove_all(m_drive);
    }

    static std::string readAll(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path m_drive;
};

// Gives the seven words in the order GateMode, GateTimingValue, GateTiming, ReadyTiming, ELTiming,
// ChargeTiming, IRCustom (the order expectSame checks). ELTiming and IRCustom have bit 31 set, so
// the signed text form gets tested.
ParameterSet sampleSet()
{
    ParameterSet set;
    set.words = {0x50000067u, 0x00A0001Eu, 0x09C40001u, 0x0FA000C8u,
                 0x800A03E8u, 0x0004073Cu, 0xFFFFFFFEu};
    set.option = 0xBF;
    return set;
}

// Compares field by field, so a failure names the word that differs.
void expectSame(const ParameterSet& expected, const ParameterSet& actual)
{
    EXPECT_EQ(expected.words.GateMode, actual.words.GateMode);
    EXPECT_EQ(expected.words.GateTimingValue, actual.words.GateTimingValue);
    EXPECT_EQ(expected.words.GateTiming, actual.words.GateTiming);
    EXPECT_EQ(expected.words.ReadyTiming, actual.words.ReadyTiming);
    EXPECT_EQ(expected.words.ELTiming, actual.words.ELTiming);
    EXPECT_EQ(expected.words.ChargeTiming, actual.words.ChargeTiming);
    EXPECT_EQ(expected.words.IRCustom, actual.words.IRCustom);
    EXPECT_EQ(expected.option, actual.option);
}

TEST_F(ParameterFileTest, NewFileHoldsTheSectionWithEightKeysInOrderAndReadsBack)
{
    // "C:\\Saved\\new.ini" resolves to m_drive/Saved/new.ini. That folder is created just before
    // the write.
    const std::string path = "C:\\Saved\\new.ini";
    fs::create_directories(m_drive / "Saved");
    ASSERT_TRUE(writeParameterFile(path, sampleSet()));

    // Bit 31 set makes a word negative: 0x800A03E8 = -(2^31 - 0x000A03E8)
    // = -2147483648 + 656360 = -2146827288; 0xFFFFFFFE = -2.
    const std::string text = readAll(m_drive / "Saved" / "new.ini");
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> got;
    // Trailing carriage returns and blank lines are dropped, so the check holds for either line
    // ending.
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            got.push_back(line);
    }
    // GateMode=1342177383 is 0x50000067 in decimal: 0x50000000 = 1342177280, plus 0x67 = 103.
    // Likewise 0x09C40001 = 2500 × 65536 + 1 = 163840001. The key really is spelled "GeteTiming".
    const std::vector<std::string> expected = {
        "[Zelvar_Config]",      "GateMode=1342177383",   "GateTimingValue=10485790",
        "GeteTiming=163840001", "ReadyTiming=262144200", "ELTiming=-2146827288",
        "ChargeTiming=263996",  "IRCustom=-2",           "Option=191",
    };
    EXPECT_EQ(expected, got);

    expectSame(sampleSet(), readParameterFile(path));
}

TEST_F(ParameterFileTest, RewritingKeepsOtherSectionsAndKeys)
{
    const fs::path file = m_drive / "mixed.ini";
    {
        std::ofstream out(file, std::ios::binary);
        // Uses CRLF line ends and puts the section between two others. It also holds a key the
        // writer does not know and an old GeteTiming value.
        out << "[Other]\r\nGateMode=5\r\n[Zelvar_Config]\r\nComment=kept\r\nGeteTiming=7\r\n"
               "[Tail]\r\nX=1\r\n";
    }
    ASSERT_TRUE(writeParameterFile("C:\\mixed.ini", sampleSet()));

    const std::string text = readAll(file);
    EXPECT_NE(text.find("[Other]\r\nGateMode=5\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Comment=kept"), std::string::npos) << text;
    EXPECT_NE(text.find("[Tail]\r\nX=1"), std::string::npos) << text;
    // The old GeteTiming value 7 must be replaced, not kept beside the new one.
    EXPECT_EQ(text.find("GeteTiming=7"), std::string::npos) << text;
    expectSame(sampleSet(), readParameterFile("C:\\mixed.ini"));
}

TEST_F(ParameterFileTest, MissingFileOrKeyReadsZero)
{
    // With no file at all, every word and the option read as zero.
    expectSame(ParameterSet{}, readParameterFile(kFixedParameterFile));

    // "GateTiming" is not the key: the word is stored under "GeteTiming".
    std::ofstream(m_drive / "partial.ini", std::ios::binary)
        << "[zelvar_config]\nGateTiming=9\nELTiming=-2146827288\nOption=abc\n";
    // Only ELTiming has a usable key and number. The lower-case section name is still matched, and
    // "Option=abc" reads as 0.
    ParameterSet expected;
    expected.words.ELTiming = 0x800A03E8u;
    expectSame(expected, readParameterFile("C:\\partial.ini"));
}

TEST_F(ParameterFileTest, UnwritablePathFails)
{
    // A regular file where the folder should be: nothing can be created below it.
    std::ofstream(m_drive / "blocker") << "x";
    EXPECT_FALSE(writeParameterFile((m_drive / "blocker" / "out.ini").string(), sampleSet()));
    EXPECT_FALSE(fs::exists(m_drive / "blocker" / "out.ini"));
}

TEST_F(ParameterFileTest, AllEightKeysGoInOneRewriteThatLeavesTheFileWholeWhenItFails)
{
    // An all-zero set is written first, so the file exists and its text can be compared after a
    // failed rewrite.
    ASSERT_TRUE(writeParameterFile("C:\\p.ini", ParameterSet{}));
    const std::string before = readAll(m_drive / "p.ini");

    int renames = 0;
    bool renameFails = false;
    // When renameFails is set, the hook reports a failed rename by setting errno to EIO and
    // returning -1; otherwise it renames normally.
    files::testing::setRename([&](const char* from, const char* to) {
        ++renames;
        if (renameFails) {
            errno = EIO;
            return -1;
        }
        return std::rename(from, to);
    });
    ASSERT_TRUE(writeParameterFile("C:\\p.ini", sampleSet()));
    // Exactly one rename shows that all eight keys went into one temporary file, which was then
    // moved into place in a single step.
    EXPECT_EQ(renames, 1);
    expectSame(sampleSet(), readParameterFile("C:\\p.ini"));

    // A failed rewrite keeps the whole old set, not some keys old and some new.
    ASSERT_TRUE(writeParameterFile("C:\\p.ini", ParameterSet{}));
    renameFails = true;
    EXPECT_FALSE(writeParameterFile("C:\\p.ini", sampleSet()));
    EXPECT_EQ(readAll(m_drive / "p.ini"), before);
    // Only p.ini remains in the folder, so the temporary file of the failed rewrite was removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_drive), fs::directory_iterator()), 1);
}

} // namespace
