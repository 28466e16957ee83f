// EV_IMAGE reports through the frame pipeline as it stands: progress,
// partial frames band by band, the complete frame, the initialisation frame
// and a failed transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "tests/detector/link_test_support.h"
#include "tests/support/main_window_fixture.h"

namespace {

constexpr int kIdProgress = 1008;      // Acquisition page
constexpr int kIdFullLoadImage = 1022; // Acquisition page
constexpr int kIdReadyToStart = 1020;  // Acquisition page, "Off" / "On"
constexpr int32_t kTotal = 18874368;

class FrameReports : public ::testing::Test {
protected:
    int32_t report(int32_t status, int32_t partA, int32_t partB, int32_t done, int32_t final_,
                   int32_t total = kTotal)
    {
        ImageReport r{status, total, partA, partB, done, final_};
        return f.module().deliver(0, EV_IMAGE, &r);
    }
    void fillReceived(uint8_t value)
    {
        std::memset(w.m_pRecvBuffer, value, ZELVAR_IMAGE_BUFFER_BYTES);
    }
    bool imageIs(uint8_t value) const
    {
        const uint8_t* image = w.m_Acquisition.m_pImage;
        return std::all_of(image, image + ZELVAR_IMAGE_BUFFER_BYTES,
                           [value](uint8_t b) { return b == value; });
    }

    ShortInitialWait m_shortWait;
    MainWindowFixture f{connectingTo(0)};
    CVelaDlg& w = f.window();
};

TEST_F(FrameReports, CompleteFrameInNormalModeIsLoggedAndCopied)
{
    w.m_nAcqMode = ACQ_NORMAL;
    fillReceived(0x21);
    // Complete by the counts, and complete by the final flag whatever the counts.
    EXPECT_EQ(report(1, kTotal, 0, kTotal, 0), 0);
    EXPECT_EQ(f.logTexts().front(), "Recv Image Success");
    EXPECT_TRUE(imageIs(0x21));
    fillReceived(0x22);
    EXPECT_EQ(report(1, 5, 0, 17, 1), 0);
    EXPECT_EQ(f.logTexts().mid(0, 2), (QStringList{"Recv Image Success", "Recv Image Success"}));
    EXPECT_TRUE(imageIs(0x22));
}

TEST_F(FrameReports, InitialisationFrameIsAcknowledgedAndCleared)
{
    ASSERT_EQ(w.m_nAcqMode, ACQ_INIT); // the start-up Initial
    fillReceived(0x44);
    EXPECT_EQ(report(1, kTotal, 0, kTotal, 0), 0);
    EXPECT_EQ(f.logTexts().front(), "Detector Init Success");
    EXPECT_FALSE(f.logTexts().contains("Recv Image Success"));
    EXPECT_TRUE(imageIs(0));
    EXPECT_TRUE(std::all_of(w.m_pRecvBuffer, w.m_pRecvBuffer + ZELVAR_IMAGE_BUFFER_BYTES,
                            [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(w.m_nAcqMode, ACQ_INIT); // stays until a button sets another mode
}

TEST_F(FrameReports, FailedTransferIsLoggedAndTheReadyCommandShownDisarmed)
{
    for (int32_t status : {-1, -2}) {
        SCOPED_TRACE(status);
        w.m_Acquisition.SetCurSel(kIdReadyToStart, 1);
        EXPECT_EQ(report(status, 100, 0, 0, 0), 0);
        EXPECT_EQ(f.logTexts().front(), "Recv Image Fail");
        EXPECT_EQ(w.m_Acquisition.GetCurSel(kIdReadyToStart), 0);
    }
}

TEST_F(FrameReports, ProgressMovesTheBar)
{
    const int logLines = f.logTexts().size();
    report(0, 30, 20, 0, 0, 200); // (30 + 20) x 100 / 200
    EXPECT_EQ(w.m_Acquisition.GetProgressPos(kIdProgress), 25);
    // Status 1 with the counts short of the total is progress too.
    report(1, 100, 50, 150, 0, 200);
    EXPECT_EQ(w.m_Acquisition.GetProgressPos(kIdProgress), 75);
    // No percentage to show: a total of 0, a negative total, a count whose
    // percentage overflows 32 bits. The bar stays.
    report(0, 10, 0, 0, 0, 0);
    report(0, 10, 0, 0, 0, -5);
    report(0, INT32_MAX, INT32_MAX, 0, 0, 200);
    EXPECT_EQ(w.m_Acquisition.GetProgressPos(kIdProgress), 75);
    // Status 1, incomplete, final flag neither 0 nor 1: nothing.
    report(1, 200, 0, 10, 2, 200);
    EXPECT_EQ(w.m_Acquisition.GetProgressPos(kIdProgress), 75);
    EXPECT_EQ(f.logTexts().size(), logLines);
}

TEST_F(FrameReports, PartialFramesShowBandsFiveToZeroAndNoFurther)
{
    w.m_nAcqMode = ACQ_NORMAL;
    w.m_Acquisition.SetCheck(kIdFullLoadImage, false);
    report(0, 0, 0, 0, 0); // first report of a frame
    EXPECT_EQ(w.m_nBand, 5);
    const int expectedBandAfter[] = {4, 3, 2, 1, 0, -1, -1};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        fillReceived(static_cast<uint8_t>(0x10 + i));
        report(2, (i + 1) * 1000, 0, 0, 0);
        EXPECT_EQ(w.m_nBand, expectedBandAfter[i]);
        // A seventh report has no band to show and leaves the image alone.
        EXPECT_TRUE(imageIs(static_cast<uint8_t>(0x10 + std::min(i, 5))));
    }
}

TEST_F(FrameReports, PartialFramesAreNotShownWithFullLoadImageOrDuringInitialisation)
{
    for (bool fullLoad : {true, false}) {
        SCOPED_TRACE(fullLoad);
        w.m_nAcqMode = fullLoad ? ACQ_NORMAL : ACQ_INIT;
        w.m_Acquisition.SetCheck(kIdFullLoadImage, fullLoad);
        std::memset(w.m_Acquisition.m_pImage, 0, ZELVAR_IMAGE_BUFFER_BYTES);
        fillReceived(0x7E);
        report(0, 0, 0, 0, 0);
        report(2, 1000, 0, 0, 0, 4000);
        EXPECT_EQ(w.m_nBand, 5);
        EXPECT_TRUE(imageIs(0));
        EXPECT_EQ(w.m_Acquisition.GetProgressPos(kIdProgress), 25); // the bar still moves
    }
}

} // namespace
