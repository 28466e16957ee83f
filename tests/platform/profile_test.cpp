// Profile (INI) files as the parameter and settings files use them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/profile.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/temporary_drive.h"

namespace fs = std::filesystem;

namespace {

// Tests write and read files directly in a temporary drive C folder, then call the profile
// functions with logical "C:\\" paths, so both views of one file can be compared.
class ProfileTest : public ::testing::Test {
protected:
    void writeFile(const std::string& name, const std::string& text)
    {
        // Binary mode keeps "\r\n" and "\n" exactly as written, so tests can check which line
        // ending the profile code writes or keeps.
        std::ofstream(m_driveC / name, std::ios::binary) << text;
    }

    std::string readFile(const std::string& name)
    {
        std::ifstream in(m_driveC / name, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    // Declared before m_driveC, so it is constructed first and m_drive.path() is ready when
    // m_driveC's initializer runs.
    TemporaryDriveC m_drive;
    const fs::path m_driveC = m_drive.path();
};

TEST_F(ProfileTest, RoundTripOfValuesIncludingNegativeOnes)
{
    const char* file = "C:\\zelvar.ini";
    // This first write creates the file, which does not exist yet.
    ASSERT_TRUE(profile::writeString(file, "Zelvar_Config", "GateMode", "1342177383"));
    ASSERT_TRUE(profile::writeString(file, "Zelvar_Config", "IRCustom", "-1"));
    ASSERT_TRUE(profile::writeString(file, "Zelvar_Config", "ELTiming", std::to_string(INT_MIN)));
    EXPECT_EQ(profile::getInt(file, "Zelvar_Config", "GateMode", 5), 1342177383);
    EXPECT_EQ(profile::getInt(file, "Zelvar_Config", "IRCustom", 5), -1);
    // INT_MIN round-trips through the text "-2147483648", the one value whose digits alone,
    // 2147483648, do not fit in an int.
    EXPECT_EQ(profile::getInt(file, "Zelvar_Config", "ELTiming", 5), INT_MIN);
    // A file created from nothing gets "\r\n" line endings, and keys stay in the order they were
    // first written.
    EXPECT_EQ(readFile("zelvar.ini"),
              "[Zelvar_Config]\r\nGateMode=1342177383\r\nIRCustom=-1\r\nELTiming=-2147483648\r\n");
}

TEST_F(ProfileTest, NamesMatchWhateverTheirLetterCase)
{
    writeFile("a.ini", "[zelvar_config]\nGATEMODE=12\n");
    EXPECT_EQ(profile::getInt("C:\\a.ini", "Zelvar_Config", "GateMode", 0), 12);
    // The file name, section and key are all spelled in another case, so the write must find the
    // existing section, key and file.
    ASSERT_TRUE(profile::writeString("C:\\A.INI", "ZELVAR_CONFIG", "gatemode", "13"));
    // Replaced in place: one section, one key, no duplicate.
    EXPECT_EQ(readFile("a.ini"), "[zelvar_config]\ngatemode=13\n");
}

// The new key goes after the last key of its section and before the blank line that ends it.
// Comments, the other sections and the same key name in [Other] are left untouched.
TEST_F(ProfileTest, WritingKeepsOtherSectionsKeysAndComments)
{
    writeFile("p.ini",
              "; parameter file\r\n"
              "[Other]\r\n"
              "GateMode=99\r\n"
              "\r\n"
              "[Zelvar_Config]\r\n"
              "; the gate mode word\r\n"
              "GateMode=1\r\n"
              "ChargeTiming=2\r\n"
              "\r\n"
              "[Tail]\r\n"
              "x=y\r\n");
    ASSERT_TRUE(profile::writeString("C:\\p.ini", "Zelvar_Config", "GateMode", "7"));
    ASSERT_TRUE(profile::writeString("C:\\p.ini", "Zelvar_Config", "IRCustom", "8"));
    EXPECT_EQ(readFile("p.ini"),
              "; parameter file\r\n"
              "[Other]\r\n"
              "GateMode=99\r\n"
              "\r\n"
              "[Zelvar_Config]\r\n"
              "; the gate mode word\r\n"
              "GateMode=7\r\n"
              "ChargeTiming=2\r\n"
              "IRCustom=8\r\n"
              "\r\n"
              "[Tail]\r\n"
              "x=y\r\n");
    // The same key in [Other] still reads 99, so the write matched the key only within the named
    // section.
    EXPECT_EQ(profile::getInt("C:\\p.ini", "Other", "GateMode", 0), 99);
}

TEST_F(ProfileTest, MissingFileSectionOrKeyGivesTheDefault)
{
    writeFile("d.ini", "[Zelvar_Config]\nGateMode=1\n");
    // A missing file gives the default, negative ones included.
    EXPECT_EQ(profile::getInt("C:\\nothing.ini", "Zelvar_Config", "GateMode", -3), -3);
    EXPECT_EQ(profile::getInt("C:\\d.ini", "Missing", "GateMode", 42), 42);
    EXPECT_EQ(profile::getInt("C:\\d.ini", "Zelvar_Config", "Missing", 43), 43);
}

TEST_F(ProfileTest, ValuesReadAsLeadingSignedDecimals)
{
    struct Case {
        const char* value;
        int expected;
    };
    // Parsing skips blanks, takes an optional sign, then digits, and stops at the first non-digit.
    // With no digits the result is 0, not the default, and out-of-range values clamp. For example,
    // "- 3" gives 0 because a blank follows the sign, and "0x1F" reads the 0 and stops at the x.
    const Case cases[] = {
        {"12abc", 12},
        {" -7", -7},
        {"abc", 0},
        {"", 0},
        {"+15", 15},
        {"- 3", 0},
        {"0x1F", 0},
        {"  42  ", 42},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The file is rewritten for each case, so each getInt sees only one value.
        writeFile("v.ini", std::string("[S]\nk=") + c.value + "\n");
        EXPECT_EQ(profile::getInt("C:\\v.ini", "S", "k", 1234), c.expected);
    }
}

TEST_F(ProfileTest, OddLinesAreKeptAndNeverMatch)
{
    // A 100000-character line checks that reading and rewriting have no line-length limit.
    const std::string longLine(100000, 'x');
    writeFile("odd.ini",
              "garbage before any section\n"
              "k=5\n"
              "[S]\n"
              "no equals sign here\n"
              "   \t  \n"
              "\xC7\xD1\xB1\xDB=\xFF\xFE\n"
              "[not closed\n"
                  + longLine
                  + "\n"
                    "  Key  =  17\n"
                    "=no key\n");
    // Blanks around the name and the value are trimmed, so "  Key  =  17" matches "key" and reads
    // 17.
    EXPECT_EQ(profile::getInt("C:\\odd.ini", "S", "key", 0), 17);
    // "k=5" comes before any section header, so it does not belong to [S].
    EXPECT_EQ(profile::getInt("C:\\odd.ini", "S", "k", -1), -1);
    // A name made of these bytes still matches. Its value starts with no digit, so it reads 0
    // rather than the default -1.
    EXPECT_EQ(profile::getInt("C:\\odd.ini", "S", "\xC7\xD1\xB1\xDB", -1), 0);
    ASSERT_TRUE(profile::writeString("C:\\odd.ini", "S", "key", "18"));
    const std::string after = readFile("odd.ini");
    // After a rewrite, the long line, the raw bytes and the lines before any section all survive
    // verbatim.
    EXPECT_NE(after.find(longLine + "\n"), std::string::npos);
    EXPECT_NE(after.find("\xC7\xD1\xB1\xDB=\xFF\xFE\n"), std::string::npos);
    EXPECT_NE(after.find("garbage before any section\nk=5\n"), std::string::npos);
    EXPECT_EQ(profile::getInt("C:\\odd.ini", "S", "key", 0), 18);
}

TEST_F(ProfileTest, AFileWithoutTheSectionGetsItAppended)
{
    // The file's last line has no newline.
    writeFile("n.ini", "[A]\na=1");
    ASSERT_TRUE(profile::writeString("C:\\n.ini", "B", "b", "2"));
    // The unterminated last line is given a newline, then a blank line and the new section are
    // appended.
    EXPECT_EQ(readFile("n.ini"), "[A]\na=1\n\n[B]\nb=2\n");
}

TEST_F(ProfileTest, AWriteThatCannotHappenReportsFailure)
{
    // The folder does not exist, so the file cannot be created.
    EXPECT_FALSE(profile::writeString("C:\\no_such_folder\\x.ini", "S", "k", "1"));
    // A folder where the file should be cannot be read as one.
    fs::create_directories(m_driveC / "dir.ini");
    // A directory named like the file makes the write fail instead of replacing the directory.
    EXPECT_FALSE(profile::writeString("C:\\dir.ini", "S", "k", "1"));
}

TEST_F(ProfileTest, AFifoInPlaceOfTheFileFailsAtOnce)
{
    const std::string fifo = (m_driveC / "zelvar.ini").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int value = 0;
    bool written = true;
    // Both calls run inside the helper from fifo_guard.h. The read must give the default 77 and
    // the write must report failure.
    expectNoWaitOnFifo(fifo, [&] {
        value = profile::getInt("C:\\zelvar.ini", "Zelvar_Config", "GateMode", 77);
        written = profile::writeString("C:\\zelvar.ini", "Zelvar_Config", "GateMode", "1");
    });
    EXPECT_EQ(value, 77);
    EXPECT_FALSE(written);
    // The path is still a fifo afterwards, so the failed write did not put a regular file in its
    // place.
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(ProfileTest, SeveralKeysGoInOneRewrite)
{
    writeFile("m.ini", "[Zelvar_Config]\nGateMode=1\n");
    // One call updates the existing key and appends the two new ones in the order given.
    ASSERT_TRUE(profile::writeStrings("C:\\m.ini", "Zelvar_Config",
                                      {{"GateMode", "2"}, {"IRCustom", "3"}, {"Option", "4"}}));
    EXPECT_EQ(readFile("m.ini"), "[Zelvar_Config]\nGateMode=2\nIRCustom=3\nOption=4\n");
    ASSERT_TRUE(profile::writeStrings("C:\\new.ini", "S", {{"a", "1"}, {"b", "2"}}));
    // A new file gets "\r\n" endings, while m.ini above kept its "\n" endings.
    EXPECT_EQ(readFile("new.ini"), "[S]\r\na=1\r\nb=2\r\n");
}

} // namespace
