// What a DICOM export is told besides the pixels: UIDs under the root,
// filling the blanks, the orientation after a rotation, the bits stored a
// frame needs and the window that matches the viewer.
#include <gtest/gtest.h>

#include <set>

#include "archive_io/dicom_image_info.h"
#include "archive_io/display_window.h"
#include "archive_io/uid.h"

namespace {

TEST(Uid, GeneratedUidsAreValidDistinctAndUnderTheRoot)
{
    const std::string roots[] = {archive::kDefaultUidRoot, "1.2.3", "2.25.12345678901234567"};
    std::set<std::string> seen;
    for (const std::string& root : roots) {
        ASSERT_TRUE(archive::checkUidRoot(root).ok()) << root;
        for (int i = 0; i < 200; ++i) {
            const std::string uid = archive::generateUid(root);
            EXPECT_TRUE(archive::isValidUid(uid)) << uid;
            EXPECT_EQ(uid.rfind(root + ".", 0), 0u) << uid;
            EXPECT_TRUE(seen.insert(uid).second) << uid;
        }
    }
}

TEST(Uid, RootsThatAreNotUidsOrTooLongAreRefused)
{
    const char* refused[] = {
        "", ".1.2", "1..2", "1.2.", "1.02", "1.2a", "1.2.3.4.5.6.7.8.9.10.11.12"};
    for (const char* root : refused)
        EXPECT_FALSE(archive::checkUidRoot(root).ok()) << root;
    EXPECT_TRUE(archive::checkUidRoot("0.1.20").ok());
}

TEST(DicomImageInfo, CompletingFillsOnlyTheBlanksAndAlwaysMakesANewInstance)
{
    archive::DicomImageInfo blank;
    ASSERT_TRUE(archive::completeDicomImageInfo(blank).ok());
    EXPECT_EQ(blank.patientName, "Anonymous");
    EXPECT_EQ(blank.patientId.rfind("ANON-", 0), 0u);
    EXPECT_EQ(blank.studyId.size(), 12u); // YYYYMMDDhhmm
    EXPECT_TRUE(archive::checkDicomImageInfo(blank).ok())
        << archive::checkDicomImageInfo(blank).message();

    archive::DicomImageInfo next = blank; // the next frame of the same study
    ASSERT_TRUE(archive::completeDicomImageInfo(next).ok());
    EXPECT_EQ(next.patientId, blank.patientId);
    EXPECT_EQ(next.studyInstanceUid, blank.studyInstanceUid);
    EXPECT_EQ(next.seriesInstanceUid, blank.seriesInstanceUid);
    EXPECT_NE(next.sopInstanceUid, blank.sopInstanceUid);

    archive::DicomImageInfo badRoot;
    badRoot.uidRoot = "1.2.x";
    EXPECT_FALSE(archive::completeDicomImageInfo(badRoot).ok());
    EXPECT_TRUE(badRoot.patientName.empty());
}

TEST(DicomImageInfo, OrientationTurnsWithTheRotation)
{
    const struct {
        const char* panel;
        int degrees;
        const char* image;
    } cases[] = {
        {"L\\F", 0, "L\\F"},  {"L\\F", 90, "H\\L"}, {"L\\F", 180, "R\\H"}, {"L\\F", 270, "F\\R"},
        {"A\\F", 90, "H\\A"}, {"L\\R", 0, ""},      {"LF", 0, ""},         {"X\\F", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(archive::rotatedOrientation(c.panel, c.degrees), c.image)
            << c.panel << " by " << c.degrees;
}

TEST(DicomImageInfo, BitsStoredCoverTheLargestValueAndAtLeastTheDetectorDepth)
{
    const struct {
        std::uint16_t largest;
        int bits;
    } cases[] = {{0, 14}, {16383, 14}, {16384, 15}, {32767, 15}, {32768, 16}, {65535, 16}};
    for (const auto& c : cases)
        EXPECT_EQ(archive::bitsStoredFor(c.largest), c.bits) << c.largest;
}

TEST(DisplayWindow, MatchesWhatTheViewerShows)
{
    // The window's grey 0 lies at centre - width / 2 and grey 255 at centre
    // + width / 2 (the DICOM linear function). With shift 7 the viewer maps
    // 0..32767 to 0..255: centre 16384, width 32768. Brightness 1000 moves
    // it down by 1000. Contrast 100 (k = 2) halves the width about the grey
    // 128 point, which is value 16384: 8192..24575, centre 16384, width 16384.
    const struct {
        int shift, brightness, contrast;
        double center, width;
    } cases[] = {
        {7, 0, 0, 16384, 32768},      {0, 0, 0, 128, 256},       {8, 0, 0, 32768, 65536},
        {7, 1000, 0, 15384, 32768},   {7, 0, 100, 16384, 16384}, {0, 0, -50, 128, 512},
        {7, 0, -100, 16384, 8388608},
    };
    for (const auto& c : cases) {
        const archive::DisplayWindow window =
            archive::windowForDisplay(c.shift, c.brightness, c.contrast);
        EXPECT_DOUBLE_EQ(window.center, c.center)
            << c.shift << " " << c.brightness << " " << c.contrast;
        EXPECT_DOUBLE_EQ(window.width, c.width)
            << c.shift << " " << c.brightness << " " << c.contrast;
    }
}

} // namespace
