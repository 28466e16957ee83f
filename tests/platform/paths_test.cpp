// Logical paths ("C:\DR_DATA\DARK.raw") to host paths.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh temporary root. Drive C is its "drive_c" subfolder, which is created and
// registered with paths::setDriveCFolder before the test body runs. The QTemporaryDir member
// removes the whole tree when the fixture is destroyed.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The assertion stops the test before a drive folder is registered under a temporary
        // directory that could not be made.
        ASSERT_TRUE(m_root.isValid());
        m_driveC = fs::path(m_root.path().toStdString()) / "drive_c";
        fs::create_directories(m_driveC);
        paths::setDriveCFolder(m_driveC);
    }

    // Other drive letters are expected beside drive C under the same root, so 'd' gives root +
    // "/drive_d". The letter is used as given, which is why the table uses lower case.
    fs::path drive(char letter) const { return m_root.path().toStdString() + "/drive_" + letter; }

    QTemporaryDir m_root;
    fs::path m_driveC;
};

TEST_F(PathsTest, MapsLogicalPathsToHostPaths)
{
    struct Case {
        const char* name;
        std::string logical;
        fs::path expected; // relative ones are under drive C unless `host`
        char driveLetter;  // 0: a host path
    };
    const Case cases[] = {
        {"drive C file", "C:\\DR_DATA\\DARK.raw", "DR_DATA/DARK.raw", 'c'},
        {"lower-case drive letter", "c:\\DR_DATA", "DR_DATA", 'c'},
        {"other drive beside C", "D:\\out\\a.raw", "out/a.raw", 'd'},
        {"drive root", "C:\\", "", 'c'},
        {"bare drive", "C:", "", 'c'},
        {"repeated separators fold", "C:\\\\DR_DATA\\\\\\Calibration_data\\",
         "DR_DATA/Calibration_data", 'c'},
        {"forward slashes on a drive", "C:/DR_DATA/x.txt", "DR_DATA/x.txt", 'c'},
        {"leading backslash is drive C", "\\Bright_List.txt", "Bright_List.txt", 'c'},
        {"double leading backslash stays on C", "\\\\a\\b", "a/b", 'c'},
        {"dot-dot stops at the drive root", "C:\\..\\..\\etc\\passwd", "etc/passwd", 'c'},
        {"dot-dot inside the drive", "C:\\DR_DATA\\x\\..\\y", "DR_DATA/y", 'c'},
        {"absolute host path as it stands", "/tmp/out/a.raw", "/tmp/out/a.raw", 0},
        {"host path with a backslash", "/tmp/out\\a.raw", "/tmp/out/a.raw", 0},
        {"relative host path", "rel\\\\a.txt", "rel/a.txt", 0},
        {"host path with repeated slashes", "/tmp//x", "/tmp/x", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path expected = c.expected;
        // Expected host paths are built here rather than in the table because drive C's folder is
        // only known at run time. An empty relative part means the drive folder itself, so "C:\\"
        // and "C:" both expect m_driveC with nothing appended.
        if (c.driveLetter == 'c')
            expected = c.expected.empty() ? m_driveC : m_driveC / c.expected;
        else if (c.driveLetter != 0)
            expected = drive(c.driveLetter) / c.expected;
        EXPECT_EQ(paths::toHostPath(c.logical), expected);
    }
}

TEST_F(PathsTest, OpeningFindsAFileWhateverTheCaseOfItsName)
{
    // The name on disk is upper case and the folders are mixed case, while the lookup below spells
    // every component differently, so each component must be matched without regard to case.
    fs::create_directories(m_driveC / "DR_DATA" / "Calibration_data");
    // The ofstream is a temporary, so the file is closed at the end of this statement, before it
    // is looked up and read.
    std::ofstream(m_driveC / "DR_DATA" / "Calibration_data" / "DARK.RAW") << "dark";

    EXPECT_EQ(paths::findExisting("C:\\dr_data\\CALIBRATION_DATA\\dark.raw"),
              m_driveC / "DR_DATA" / "Calibration_data" / "DARK.RAW");
    // A third spelling of the same file: opening resolves case the same way findExisting does.
    FILE* file = paths::openFile("C:\\DR_DATA\\Calibration_data\\DARK.raw", "rb");
    ASSERT_NE(file, nullptr);
    // Five zeroed bytes leave a terminator after the four bytes read, which EXPECT_STREQ needs.
    char text[5] = {};
    EXPECT_EQ(std::fread(text, 1, 4, file), 4u);
    std::fclose(file);
    EXPECT_STREQ(text, "dark");
}

TEST_F(PathsTest, ANewFileKeepsItsNameInAnExistingFolderOfOtherCase)
{
    fs::create_directories(m_driveC / "DR_DATA");
    // The folder part resolves to the existing DR_DATA. The last component does not exist, so it
    // keeps the case it was given, and no second "dr_data" folder is made.
    FILE* file = paths::openFile("C:\\dr_data\\New_File.TXT", "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_TRUE(fs::exists(m_driveC / "DR_DATA" / "New_File.TXT"));
    EXPECT_FALSE(fs::exists(m_driveC / "dr_data"));
}

TEST_F(PathsTest, ReadingAMissingFileFails)
{
    // Mode "rb" on a missing file gives nullptr rather than creating the file.
    EXPECT_EQ(paths::openFile("C:\\DR_DATA\\missing.raw", "rb"), nullptr);
}

TEST_F(PathsTest, CreateFolderMakesOneLevelOnly)
{
    EXPECT_TRUE(paths::createFolder("C:\\DR_DATA"));
    EXPECT_TRUE(fs::is_directory(m_driveC / "DR_DATA"));
    // A folder that already exists under another case counts as success and is not made again.
    EXPECT_TRUE(paths::createFolder("C:\\dr_data")); // exists in another case
    EXPECT_FALSE(fs::exists(m_driveC / "dr_data"));
    // The parent "no" is missing, and createFolder makes only the last level, so the call fails.
    EXPECT_FALSE(paths::createFolder("C:\\no\\such\\parent"));
}

TEST_F(PathsTest, ADriveFolderThatCannotBeCreatedGivesAClearReason)
{
    // A plain file where the folder's parent should be: no one, not even
    // root, can create a folder under it.
    std::ofstream(m_driveC.parent_path() / "blocker") << "x";
    paths::setDriveCFolder(m_driveC.parent_path() / "blocker" / "drive_c");
    const platform::Status drive = paths::prepareDriveFolder();
    const std::string& error = drive.message();
    EXPECT_FALSE(drive.ok());
    // The message must say what failed and name the path; the "blocker" check shows that the path
    // is included.
    EXPECT_NE(error.find("cannot create the drive C folder"), std::string::npos) << error;
    EXPECT_NE(error.find("blocker"), std::string::npos) << error;
}

TEST_F(PathsTest, PreparingTheDriveFolderCreatesItWithParents)
{
    // Two parent levels are missing; unlike createFolder, prepareDriveFolder creates every level.
    paths::setDriveCFolder(m_driveC.parent_path() / "a" / "b" / "drive_c");
    const platform::Status drive = paths::prepareDriveFolder();
    EXPECT_TRUE(drive.ok()) << drive.message();
    EXPECT_TRUE(fs::is_directory(m_driveC.parent_path() / "a" / "b" / "drive_c"));
}

} // namespace
