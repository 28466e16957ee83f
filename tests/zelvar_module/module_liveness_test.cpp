// The module against detectors that stay connected but stop doing their part:
// silent after acknowledging an exposure, stuck in the middle of a message,
// trickling a frame, never reading, or gone without a word; and a console
// that changes the image buffer during a frame. The link's time limits are
// shortened so that each case takes a second or two.
#include "link_fixture.h"
#include "link_limits.h"
#include "register_codecs.h"
#include "scripted_detector.h"
#include "wire.h"

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace {

using namespace zelvar::wire;
using namespace std::chrono_literals;

class LivenessTest : public LinkTest {
protected:
    void TearDown() override
    {
        LinkTest::TearDown();
        zelvar::setLinkLimits({});
    }

    // Every limit that the cases below run into, a second or less.
    static zelvar::LinkLimits shortLimits()
    {
        zelvar::LinkLimits limits;
        limits.messageMs = 500;
        limits.exposureMs = 500;
        limits.progressWindowMs = 1000;
        limits.progressBytes = 1024;
        limits.keepaliveIdleS = 1;
        limits.keepaliveIntervalS = 1;
        limits.keepaliveCount = 1;
        return limits;
    }

    // A console link to a fresh scripted detector: greeted, buffer set.
    struct ScriptedLink {
        explicit ScriptedLink(int receiveBufferBytes) : detector(receiveBufferBytes) { }
        ScriptedDetector detector;
        int32_t unit = -1;
        DetectorPeer peer{-1};
    };
    std::unique_ptr<ScriptedLink> openScriptedLink(int receiveBufferBytes = 0)
    {
        recorder().reset();
        auto link = std::make_unique<ScriptedLink>(receiveBufferBytes);
        link->unit = ZELVAR_Connect("127.0.0.1", link->detector.port(), "zelvar", "8529", 0);
        EXPECT_GE(link->unit, 0);
        link->peer = link->detector.accept();
        EXPECT_TRUE(link->peer.greet());
        EXPECT_TRUE(recorder().waitFor(EV_CONNECT));
        EXPECT_EQ(ZELVAR_SetImageBuffer(link->unit, m_buffer.data()), 0);
        return link;
    }

    bool linkEndsWithin(std::chrono::milliseconds timeout)
    {
        return recorder().waitFor(EV_DISCONNECT, 1, timeout);
    }
};

TEST_F(LivenessTest, DetectorSilentAfterAcknowledgingAStartCommand)
{
    zelvar::setLinkLimits(shortLimits());
    struct Row {
        const char* name;
        int32_t readyToStart;
        int32_t ackResult;
        bool linkEnds;
    };
    const Row rows[] = {
        {"start acknowledged, no frame", 1, 0, true},
        {"no start bit: no frame is due", 0, 0, false},
        {"start refused: no frame is due", 1, -1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto link = openScriptedLink();
        const int32_t unit = link->unit;
        DetectorPeer& peer = link->peer;
        ASSERT_EQ(ZELVAR_SetReadyCommand(unit, 1, 0, 0, 0, 0, row.readyToStart), 0);
        auto request = peer.readRequest();
        ASSERT_TRUE(request && request->type == kReadyCommand);
        ASSERT_TRUE(peer.send(makeAck(kReadyCommand, row.ackResult)));
        // Three times the 500 ms limit where nothing may happen.
        EXPECT_EQ(linkEndsWithin(row.linkEnds ? 10s : 1500ms), row.linkEnds);
        EXPECT_TRUE(imageReports().empty()) << "no frame began";
        if (!row.linkEnds) {
            EXPECT_EQ(ZELVAR_Disconnect(unit), 0) << "the link is still up";
            EXPECT_TRUE(linkEndsWithin(5s));
        }
    }
}

// A virtual detector armed to acknowledge the start and then fall silent
// before its frame: the link waits for the exposure the registers program,
// plus the margin, not for the longest exposure any registers could describe
// (over six minutes, which the console's own limits keep here).
TEST_F(LivenessTest, SilenceAfterAStartIsBoundedByTheExposureProgrammed)
{
    zelvar::LinkLimits limits;
    limits.exposureMarginMs = 1000;
    zelvar::setLinkLimits(limits);
    struct Row {
        const char* name;
        int32_t expperMs; // the only time programmed: no ready time, EL pulse, ELtoRDY or GLOOP
        int stallMs;      // 0: silent until the console leaves
        bool linkEnds;
    };
    const Row rows[] = {
        {"silent for good after a 100 ms exposure", 100, 0, true},
        {"late, but within its 4 s exposure", 4000, 1000, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        recorder().reset();
        const int32_t unit = connect();
        m_detector->armFault(vd::Fault::StallBeforeFrame, row.stallMs);
        const uint32_t gateTiming = zelvar::encodeGateTiming({row.expperMs, 0, 2});
        const uint32_t readyTiming = zelvar::encodeReadyTiming({4000, 0});
        const uint32_t elTiming = zelvar::encodeELTiming({1, 0, 1000});
        const uint32_t chargeTiming = zelvar::encodeChargeTiming({4, 0, 60});
        const uint32_t irCustom = zelvar::encodeIRCustom({0, 0});
        ASSERT_EQ(ZELVAR_SetConfig(unit, 0x50000067, 0x00A0001E, gateTiming, readyTiming, elTiming,
                                   chargeTiming, irCustom, 0),
                  0);
        ASSERT_EQ(ZELVAR_SetReadyCommand(unit, 1, 0, 0, 0, 0, 1), 0);
        if (row.linkEnds) {
            EXPECT_TRUE(linkEndsWithin(30s)) << "still waiting for the frame";
            EXPECT_TRUE(imageReports().empty()) << "no frame began";
        } else {
            ASSERT_TRUE(recorder().waitForFrameEnd());
            EXPECT_EQ(imageReports().back().nStatus, 1) << "the frame came whole";
            EXPECT_EQ(ZELVAR_Disconnect(unit), 0) << "the link is still up";
            EXPECT_TRUE(linkEndsWithin(5s));
        }
        waitUntilDetectorFree();
    }
}

TEST(ProgrammedExposure, SumsTheTimesTheRegistersHold)
{
    using namespace zelvar;
    // Ready time 1000 + EL pulse 10 + ELtoRDY 200 + 7 gate scans 4 ms apart + EXPPER 2500.
    EXPECT_EQ(programmedExposureMs(kDefaultGateTiming, kDefaultReadyTiming, kDefaultELTiming,
                                   kDefaultChargeTiming, kDefaultIRCustom),
              3738);
    EXPECT_EQ(programmedExposureMs(encodeGateTiming({32767, 0, 1}), encodeReadyTiming({0, 1023}),
                                   encodeELTiming({0, 8191, 0}), encodeChargeTiming({1023, 255, 0}),
                                   encodeIRCustom({0, 32767})),
              kLongestExposureMs);
    EXPECT_EQ(programmedExposureMs(encodeGateTiming({-5, 0, 1}), encodeReadyTiming({0, 0}),
                                   encodeELTiming({0, -3, 0}), encodeChargeTiming({0, 0, 0}),
                                   encodeIRCustom({0, -100})),
              0)
        << "a negative time counts as none";
}

TEST_F(LivenessTest, MessageLeftUnfinishedEndsTheLink)
{
    zelvar::setLinkLimits(shortLimits());
    const std::vector<uint8_t> config = makeConfig({1, 2, 3, 4, 5, 6, 7, 8, 9});
    struct Row {
        const char* name;
        std::size_t firstBytes;                             // sent at once
        std::optional<std::chrono::milliseconds> restAfter; // the rest, if it comes
    };
    const Row rows[] = {
        {"half a header", 6, std::nullopt},
        {"a header and part of its payload", kHeaderBytes + 10, std::nullopt},
        {"the rest within the limit", 6, 200ms},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto link = openScriptedLink();
        const int32_t unit = link->unit;
        DetectorPeer& peer = link->peer;
        ASSERT_TRUE(peer.send(config.data(), row.firstBytes));
        if (row.restAfter) {
            std::this_thread::sleep_for(*row.restAfter);
            ASSERT_TRUE(peer.send(config.data() + row.firstBytes, config.size() - row.firstBytes));
            EXPECT_TRUE(recorder().waitFor(EV_CONFIG, 1, 5s));
            EXPECT_FALSE(linkEndsWithin(1000ms)) << "no limit runs once the message is whole";
            EXPECT_EQ(ZELVAR_Disconnect(unit), 0);
        }
        ASSERT_TRUE(linkEndsWithin(5s));
        const std::vector<uint32_t> expected = row.restAfter
            ? std::vector<uint32_t>{EV_CONNECT, EV_CONFIG, EV_DISCONNECT}
            : std::vector<uint32_t>{EV_CONNECT, EV_DISCONNECT};
        EXPECT_EQ(codes(), expected);
    }
}

// Within a frame the detector must keep up a minimum rate, not just send a
// byte now and then: 1 KiB a second here.
TEST_F(LivenessTest, FrameBelowTheMinimumRateIsGivenUp)
{
    zelvar::setLinkLimits(shortLimits());
    struct Row {
        const char* name;
        std::size_t bytesPerStep; // every 200 ms
        bool linkEnds;
    };
    const Row rows[] = {
        {"one byte every 200 ms", 1, true},
        {"512 bytes every 200 ms", 512, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto link = openScriptedLink();
        const int32_t unit = link->unit;
        DetectorPeer& peer = link->peer;
        ASSERT_TRUE(peer.send(makeFrameBegin(7)));
        auto head = makeFrameDataHead(5, 0, kMaxChunkBytes);
        ASSERT_TRUE(peer.send(head.data(), head.size()));
        const std::vector<uint8_t> step(row.bytesPerStep, 0x11);
        // The detector keeps sending for 3 s: a link that ends must end meanwhile.
        const auto end = std::chrono::steady_clock::now() + 3s;
        bool ended = false;
        while (std::chrono::steady_clock::now() < end && !(ended = linkEndsWithin(200ms)))
            peer.send(step);
        EXPECT_EQ(ended, row.linkEnds);
        if (!ended) {
            EXPECT_EQ(ZELVAR_Disconnect(unit), 0);
            ASSERT_TRUE(linkEndsWithin(5s));
        }
        auto reports = imageReports();
        ASSERT_EQ(reports.size(), 2u) << "the first report and the failure";
        EXPECT_EQ(reports.back().nStatus, ZELVAR_IMAGE_LINK_LOST);
        EXPECT_EQ(codes().back(), uint32_t(EV_DISCONNECT));
    }
}

// The console may keep an event for as long as it likes (a message box);
// meanwhile the detector is held up by the full socket, not silent.
TEST_F(LivenessTest, TimeInTheHandlerDoesNotCountAgainstTheDetector)
{
    zelvar::setLinkLimits(shortLimits()); // at least 1 KiB in every second of a frame
    auto link = openScriptedLink();
    const int32_t unit = link->unit;
    DetectorPeer& peer = link->peer;
    recorder().setHook([](const RecordedEvent& e) {
        if (e.code == EV_IMAGE && e.image.nStatus == 0 && e.image.nPartA == 0)
            std::this_thread::sleep_for(1500ms);
    });
    ASSERT_TRUE(peer.send(makeFrameBegin(7)));
    auto head = makeFrameDataHead(5, 0, 4096);
    ASSERT_TRUE(peer.send(head.data(), head.size()));
    ASSERT_TRUE(peer.send(std::vector<uint8_t>(100, 0x11)));
    // The handler holds the first report until 1.5 s; 0.3 s after it the
    // detector goes on, within a second of the time the module waited.
    std::this_thread::sleep_for(1800ms);
    peer.send(std::vector<uint8_t>(3996, 0x22));
    EXPECT_FALSE(linkEndsWithin(300ms));
    recorder().setHook(nullptr);
    EXPECT_EQ(ZELVAR_Disconnect(unit), 0);
}

// A detector that stops reading: the console's request blocks in the full
// socket, and ZELVAR_Disconnect must not wait for it to time out.
TEST_F(LivenessTest, DisconnectDoesNotWaitForABlockedRequest)
{
    zelvar::LinkLimits limits;
    limits.sendMs = 20000;      // the blocked request would wait this long,
    limits.keepaliveIdleS = 10; // and the unacknowledged one ends the link no sooner
    limits.keepaliveIntervalS = 5;
    limits.keepaliveCount = 2;
    zelvar::setLinkLimits(limits);
    auto link = openScriptedLink(4096);
    const int32_t unit = link->unit;

    std::atomic<int> sent{0};
    std::atomic<int> lastResult{0};
    std::atomic<bool> senderDone{false};
    std::thread sender([&] {
        int r = 0;
        while (r == 0 && sent < 1000000) {
            r = ZELVAR_SetConfig(unit, 0x50000067, 0x00A0001E, 0x09C40001, 0x0FA000C8, 0x800A03E8,
                                 0x0004073C, 0x03E80000, 0);
            ++sent;
        }
        lastResult = r;
        senderDone = true;
    });
    // Blocked once the count stands still.
    int before = -1;
    for (int i = 0; i < 100 && sent != before; ++i) {
        before = sent;
        std::this_thread::sleep_for(300ms);
    }
    if (senderDone) {
        sender.join();
        FAIL() << "the socket never filled";
    }

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ZELVAR_Disconnect(unit), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "well before the send time-out";
    EXPECT_TRUE(linkEndsWithin(5s));
    for (int i = 0; i < 50 && !senderDone; ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(senderDone) << "the blocked request gave up with the link";
    sender.join();
    EXPECT_EQ(lastResult, -1);
}

// A detector that loses power sends nothing more, not even a reset; TCP
// keepalive finds out.
TEST_F(LivenessTest, VanishedDetectorIsNoticedWhileIdle)
{
    zelvar::setLinkLimits(shortLimits()); // a probe after 1 s, one unanswered ends it
    auto link = openScriptedLink();
    if (!link->peer.vanish())
        GTEST_SKIP() << "dropping a connection silently needs CAP_NET_ADMIN";
    EXPECT_TRUE(linkEndsWithin(10s));
    EXPECT_EQ(codes().back(), uint32_t(EV_DISCONNECT));
}

// A frame is received into the buffer it began with. Another buffer given
// during the frame fails it: its first bands went into the old buffer, and
// nothing of it may land in the new one.
TEST_F(LivenessTest, BufferChangedDuringAFrameFailsThatFrame)
{
    std::vector<uint8_t> other(ZELVAR_IMAGE_BUFFER_BYTES, kSentinel);
    struct Row {
        const char* name;
        int afterPartial; // the change comes in this partial report (1: band 5, 6: band 0)
        bool sameBuffer;
        int32_t status;
    };
    const Row rows[] = {
        {"another buffer after the first band", 1, false, ZELVAR_IMAGE_FAILED},
        {"another buffer after the last band", 6, false, ZELVAR_IMAGE_FAILED},
        {"the same buffer again", 1, true, ZELVAR_IMAGE_COMPLETE},
    };
    int32_t unit = connect();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        recorder().reset();
        ASSERT_EQ(ZELVAR_SetImageBuffer(unit, m_buffer.data()), 0);
        std::fill(other.begin(), other.end(), kSentinel);
        uint8_t* next = row.sameBuffer ? m_buffer.data() : other.data();
        int partials = 0;
        recorder().setHook([&](const RecordedEvent& e) {
            if (e.code == EV_IMAGE && e.image.nStatus == ZELVAR_IMAGE_PARTIAL
                && ++partials == row.afterPartial)
                ZELVAR_SetImageBuffer(e.unit, next);
        });
        expose(unit, 0x40);
        ASSERT_TRUE(recorder().waitForFrameEnd());
        recorder().setHook(nullptr);
        EXPECT_EQ(imageReports().back().nStatus, row.status);
        EXPECT_EQ(partials, row.status == ZELVAR_IMAGE_COMPLETE ? 6 : row.afterPartial)
            << "no partial reports after the change";
        EXPECT_EQ(std::count(other.begin(), other.end(), kSentinel), std::ptrdiff_t(other.size()))
            << "nothing of the frame in the new buffer";
    }

    // The new buffer takes the next frame whole.
    recorder().reset();
    ASSERT_EQ(ZELVAR_SetImageBuffer(unit, other.data()), 0);
    expose(unit, 0x40);
    ASSERT_TRUE(recorder().waitForFrameEnd());
    EXPECT_EQ(imageReports().back().nStatus, ZELVAR_IMAGE_COMPLETE);
    EXPECT_EQ(std::memcmp(other.data(), expectedFrame().data(), ZELVAR_FRAME_BYTES), 0);
}

} // namespace
