// EV_IMAGE reports through the frame pipeline: progress, partial frames band
// by band, the complete frame, the initialisation frame and a failed
// transfer. The use of a complete frame by its mode is tested in tests/imaging.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/frame_geometry.h"
#include "imaging/image_area.h"
#include "platform/local_time.h"
#include "resources/acquisition_ids.h"
#include "resources/main_window_ids.h"
#include "tests/detector/link_test_support.h"
#include "tests/support/main_window_fixture.h"

namespace {

using namespace acquisition_ids;
constexpr int32_t kTotal = int32_t(frame::kBytes);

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
        std::memset(w.link().receiveBuffer(), value, frame::kBufferBytes);
    }
    bool imageIs(uint8_t value) const
    {
        const uint8_t* image = w.acquisitionPage().frames().image();
        return std::all_of(image, image + frame::kBufferBytes,
                           [value](uint8_t b) { return b == value; });
    }

    ShortInitialWait m_shortWait;
    MainWindowFixture f{connectingTo(0)};
    CVelaDlg& w = f.window();
};

// Without calibration data a normal frame is copied and shown as received,
// the operator is told, and the module gets 1.
TEST_F(FrameReports, CompleteFrameInNormalModeIsLoggedAndCopied)
{
    w.link().m_nAcqMode = ACQ_NORMAL;
    fillReceived(0x21);
    // Complete by the counts, and complete by the final flag whatever the counts.
    EXPECT_EQ(report(1, kTotal, 0, kTotal, 0), 1);
    EXPECT_EQ(f.logTexts().at(1), "Recv Image Success");
    EXPECT_TRUE(imageIs(0x21));
    fillReceived(0x22);
    EXPECT_EQ(report(1, 5, 0, 17, 1), 1);
    EXPECT_EQ(f.logTexts().filter("Recv Image Success").size(), 2);
    EXPECT_TRUE(imageIs(0x22));
    EXPECT_EQ(f.boxes().texts(),
              (QStringList{"BRIGHT file open Error!!kvedo!", "BRIGHT file open Error!!kvedo!"}));
    EXPECT_EQ(w.imageView().displayImage()[0], 0x2222 / 128); // shown with display shift 7
}

TEST_F(FrameReports, InitialisationFrameIsAcknowledgedAndCleared)
{
    ASSERT_EQ(w.link().m_nAcqMode, ACQ_INIT); // the start-up Initial
    fillReceived(0x44);
    EXPECT_EQ(report(1, kTotal, 0, kTotal, 0), 0);
    EXPECT_EQ(f.logTexts().front(), "Detector Init Success");
    EXPECT_FALSE(f.logTexts().contains("Recv Image Success"));
    EXPECT_TRUE(imageIs(0));
    EXPECT_TRUE(std::all_of(w.link().receiveBuffer(),
                            w.link().receiveBuffer() + frame::kBufferBytes,
                            [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(w.link().m_nAcqMode, ACQ_INIT); // stays until a button sets another mode
}

TEST_F(FrameReports, FailedTransferIsLoggedAndTheReadyCommandShownDisarmed)
{
    for (int32_t status : {-1, -2}) {
        SCOPED_TRACE(status);
        w.acquisitionPage().SetCurSel(kIdReadyToStart, 1);
        EXPECT_EQ(report(status, 100, 0, 0, 0), 0);
        EXPECT_EQ(f.logTexts().front(), "Recv Image Fail");
        EXPECT_EQ(w.acquisitionPage().GetCurSel(kIdReadyToStart), 0);
    }
}

// After a failed transfer the picture is marked as not the latest exposure,
// with the time of the last whole frame, until the next whole frame.
TEST_F(FrameReports, AFailedTransferMarksThePictureUntilTheNextWholeFrame)
{
    ImageArea& area = ImageArea::of(w.GetDlgItem(main_window_ids::kIdImageArea));
    platform::setLocalTimeSource([] { return platform::LocalTime{2009, 3, 7, 14, 5, 9}; });
    // The black answer to the initialisation is no exposure.
    report(1, kTotal, 0, kTotal, 0);
    report(-1, 100, 0, 0, 0);
    EXPECT_EQ(area.caption(), QStringLiteral("Transfer failed \u2014 no complete image yet"));
    EXPECT_EQ(area.accessibleDescription(), area.caption());

    w.link().m_nAcqMode = ACQ_NORMAL;
    report(1, kTotal, 0, kTotal, 0); // shown uncorrected: no calibration data
    EXPECT_EQ(area.caption(), QString());
    platform::setLocalTimeSource([] { return platform::LocalTime{2009, 3, 7, 14, 6, 0}; });
    w.acquisitionPage().SetCheck(kIdFullLoadImage, false);
    report(0, 0, 0, 0, 0);
    report(2, 1000, 0, 0, 0); // one band of the next frame, then it fails
    report(-2, 2000, 0, 0, 0);
    const QString marked = QStringLiteral("Transfer failed \u2014 last image from 14:05:09");
    EXPECT_EQ(area.caption(), marked);
    // Redrawing the same picture keeps the mark.
    w.acquisitionPage().SendCommand(kIdNormalization);
    EXPECT_EQ(area.caption(), marked);
    report(1, kTotal, 0, kTotal, 0);
    EXPECT_EQ(area.caption(), QString());
    platform::setLocalTimeSource({});
}

TEST_F(FrameReports, ProgressMovesTheBar)
{
    const int logLines = f.logTexts().size();
    report(0, 30, 20, 0, 0, 200); // (30 + 20) x 100 / 200
    EXPECT_EQ(w.acquisitionPage().GetProgressPos(kIdProgress), 25);
    // Status 1 with the counts short of the total is progress too.
    report(1, 100, 50, 150, 0, 200);
    EXPECT_EQ(w.acquisitionPage().GetProgressPos(kIdProgress), 75);
    // No percentage to show: a total of 0, a negative total, a count whose
    // percentage overflows 32 bits. The bar stays.
    report(0, 10, 0, 0, 0, 0);
    report(0, 10, 0, 0, 0, -5);
    report(0, INT32_MAX, INT32_MAX, 0, 0, 200);
    EXPECT_EQ(w.acquisitionPage().GetProgressPos(kIdProgress), 75);
    // Status 1, incomplete, final flag neither 0 nor 1: nothing.
    report(1, 200, 0, 10, 2, 200);
    EXPECT_EQ(w.acquisitionPage().GetProgressPos(kIdProgress), 75);
    EXPECT_EQ(f.logTexts().size(), logLines);
}

// Each partial report copies only its band's rows into the working frame
// (and shows them); rows of other bands keep what they held.
TEST_F(FrameReports, PartialFramesShowBandsFiveToZeroAndNoFurther)
{
    w.link().m_nAcqMode = ACQ_NORMAL;
    w.acquisitionPage().SetCheck(kIdFullLoadImage, false);
    std::memset(w.acquisitionPage().frames().image(), 0, frame::kBufferBytes);
    report(0, 0, 0, 0, 0); // first report of a frame
    EXPECT_EQ(w.framePipeline().band(), 5);
    const size_t bandBytes = frame::kBandRows * frame::kRowBytes;
    const auto bandIs = [&](int band, uint8_t value) {
        const uint8_t* rows = w.acquisitionPage().frames().image() + size_t(band) * bandBytes;
        return std::all_of(rows, rows + bandBytes, [value](uint8_t b) { return b == value; });
    };
    const int expectedBandAfter[] = {4, 3, 2, 1, 0, -1, -1};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        fillReceived(static_cast<uint8_t>(0x10 + i));
        report(2, (i + 1) * 1000, 0, 0, 0);
        EXPECT_EQ(w.framePipeline().band(), expectedBandAfter[i]);
        // Band 5 - j holds the fill of report j; bands not yet shown stay 0.
        // A seventh report has no band to show and leaves the image alone.
        for (int band = 0; band < frame::kBands; ++band) {
            const int shownBy = 5 - band;
            EXPECT_TRUE(bandIs(band, shownBy <= i ? uint8_t(0x10 + shownBy) : 0)) << band;
        }
    }
    // What the picture shows agrees with the working frame (display shift 7:
    // 0x1010 / 128 = 32 in band 5, 0x1515 / 128 = 42 in band 0).
    EXPECT_EQ(w.imageView().displayImage()[frame::kDisplayBytes - 1], 0x1010 / 128);
    EXPECT_EQ(w.imageView().displayImage()[0], 0x1515 / 128);
}

// The six bands shown as they came are the frame already: the complete report
// then copies only the bytes after it. Any other frame is copied whole: one
// with a band missing, and one whose bands came before an earlier complete.
TEST_F(FrameReports, ACompleteFrameTakesItsSixShownBandsAndCopiesEverythingElse)
{
    w.link().m_nAcqMode = ACQ_NORMAL; // no calibration data: shown as received
    w.acquisitionPage().SetCheck(kIdFullLoadImage, false);
    const auto bands = [&](int count) {
        report(0, 0, 0, 0, 0);
        for (int i = 1; i <= count; ++i) {
            const int32_t done = kTotal / frame::kBands * i;
            report(2, done, 0, done, 0);
        }
    };
    const auto frameAndTailAre = [&](uint8_t inFrame, uint8_t after) {
        const uint8_t* image = w.acquisitionPage().frames().image();
        return std::all_of(image, image + frame::kBytes, [&](uint8_t b) { return b == inFrame; })
            && std::all_of(image + frame::kBytes, image + frame::kBufferBytes,
                           [&](uint8_t b) { return b == after; });
    };

    fillReceived(0x31);
    bands(frame::kBands);
    fillReceived(0x32); // only to see what the complete report copies
    report(1, kTotal, 0, kTotal, 0);
    EXPECT_TRUE(frameAndTailAre(0x31, 0x32));

    fillReceived(0x33); // no first report, no bands: copied whole
    report(1, kTotal, 0, kTotal, 0);
    EXPECT_TRUE(imageIs(0x33));

    fillReceived(0x34);
    bands(frame::kBands - 1);
    fillReceived(0x35);
    report(1, kTotal, 0, kTotal, 0);
    EXPECT_TRUE(imageIs(0x35));
}

// From a receive thread, a frame's first report and its six band reports
// return while the GUI thread is busy elsewhere; they are handled later, in
// the order they came, and before the complete frame, whose call returns only
// once its handler (message boxes included) has finished.
TEST_F(FrameReports, BandReportsDoNotHoldTheReceiveThreadButTheCompleteFrameDoes)
{
    w.link().m_nAcqMode = ACQ_NORMAL;
    w.acquisitionPage().SetCheck(kIdFullLoadImage, false);
    w.acquisitionPage().SetProgressPos(kIdProgress, 0);
    std::memset(w.acquisitionPage().frames().image(), 0, frame::kBufferBytes);
    fillReceived(0x33);
    const int32_t bandBefore = w.framePipeline().band();

    std::atomic<int> reportsReturned{0};
    std::atomic<bool> completeReturned{false};
    std::mutex mutex;
    std::condition_variable released;
    bool sendComplete = false;
    std::thread receive([&] {
        ImageReport first{0, kTotal, 0, 0, 0, 0};
        EXPECT_EQ(f.module().deliver(0, EV_IMAGE, &first), 0);
        ++reportsReturned;
        for (int i = 1; i <= frame::kBands; ++i) {
            const int32_t count = kTotal / frame::kBands * i;
            ImageReport band{2, kTotal, count, 0, count, 0};
            EXPECT_EQ(f.module().deliver(0, EV_IMAGE, &band), 0);
            ++reportsReturned;
        }
        {
            std::unique_lock<std::mutex> lock(mutex);
            released.wait_for(lock, std::chrono::seconds(20), [&] { return sendComplete; });
        }
        ImageReport complete{1, kTotal, kTotal, 0, kTotal, 0};
        EXPECT_EQ(f.module().deliver(0, EV_IMAGE, &complete), 1); // no calibration data
        completeReturned = true;
    });

    const bool bandsReturned =
        waitWithoutHandlingEvents([&] { return reportsReturned.load() == 1 + frame::kBands; });
    EXPECT_TRUE(bandsReturned) << reportsReturned.load() << " reports returned";
    // Nothing handled yet.
    EXPECT_EQ(w.framePipeline().band(), bandBefore);
    EXPECT_EQ(w.acquisitionPage().GetProgressPos(kIdProgress), 0);
    EXPECT_EQ(w.acquisitionPage().frames().image()[0], 0);

    int boxes = 0;
    bool completeReturnedDuringBox = true;
    int32_t bandDuringBox = 0;
    int progressDuringBox = 0;
    f.boxes().onShow = [&](const ScriptedMessageBoxService::Shown&) {
        if (boxes++ > 0)
            return;
        completeReturnedDuringBox = completeReturned.load();
        bandDuringBox = w.framePipeline().band();
        progressDuringBox = w.acquisitionPage().GetProgressPos(kIdProgress);
    };
    {
        std::lock_guard<std::mutex> lock(mutex);
        sendComplete = true;
    }
    released.notify_all();
    EXPECT_TRUE(pumpUntil([&] { return completeReturned.load(); }));
    receive.join();

    ASSERT_GT(boxes, 0);
    EXPECT_FALSE(completeReturnedDuringBox);
    EXPECT_EQ(bandDuringBox, -1);      // the first report, then all six bands
    EXPECT_EQ(progressDuringBox, 100); // the last band's count
    EXPECT_TRUE(imageIs(0x33));
}

// A band report still waiting when the link is shut down is dropped, so it
// never reads the receive buffer after the module has let go of it.
TEST_F(FrameReports, BandReportsStillWaitingAtShutdownAreDropped)
{
    w.link().m_nAcqMode = ACQ_NORMAL;
    w.acquisitionPage().SetCheck(kIdFullLoadImage, false);
    report(0, 0, 0, 0, 0);
    std::memset(w.acquisitionPage().frames().image(), 0, frame::kBufferBytes);
    fillReceived(0x44);
    std::atomic<bool> returned{false};
    std::thread receive([&] {
        ImageReport band{2, kTotal, kTotal / frame::kBands, 0, kTotal / frame::kBands, 0};
        f.module().deliver(0, EV_IMAGE, &band);
        returned = true;
    });
    EXPECT_TRUE(waitWithoutHandlingEvents([&] { return returned.load(); }));

    w.ShutdownDetectorLink();
    receive.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.framePipeline().band(), 5);
    EXPECT_TRUE(imageIs(0));
}

TEST_F(FrameReports, PartialFramesAreNotShownWithFullLoadImageOrDuringInitialisation)
{
    for (bool fullLoad : {true, false}) {
        SCOPED_TRACE(fullLoad);
        w.link().m_nAcqMode = fullLoad ? ACQ_NORMAL : ACQ_INIT;
        w.acquisitionPage().SetCheck(kIdFullLoadImage, fullLoad);
        std::memset(w.acquisitionPage().frames().image(), 0, frame::kBufferBytes);
        fillReceived(0x7E);
        report(0, 0, 0, 0, 0);
        report(2, 1000, 0, 0, 0, 4000);
        EXPECT_EQ(w.framePipeline().band(), 5);
        EXPECT_TRUE(imageIs(0));
        EXPECT_EQ(w.acquisitionPage().GetProgressPos(kIdProgress), 25); // the bar still moves
    }
}

} // namespace
