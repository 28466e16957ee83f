// The module when things go wrong: faults of the virtual detector, a stalled
// or vanished detector, refused greetings, unreachable addresses, no buffer,
// and scripted detectors that send malformed or out-of-order messages.
#include "link_fixture.h"
#include "scripted_detector.h"
#include "wire.h"

#include <thread>

namespace {

using namespace zelvar::wire;

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& m)
{
    to.insert(to.end(), m.begin(), m.end());
}

// Each fault of the virtual detector, and what the console must see.
TEST_F(LinkTest, DetectorFaultsDuringAFrame)
{
    struct Row {
        const char* name;
        vd::Fault fault;
        int partials;    // partial reports before the failure
        int32_t failure; // status of the last image report
        bool linkEnds;   // EV_DISCONNECT follows
    };
    const Row rows[] = {
        {"drop mid-frame", vd::Fault::DropMidFrame, 1, -2, true},
        {"failed transfer", vd::Fault::FailTransfer, 2, -1, false},
        {"malformed message", vd::Fault::Malformed, 1, -2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        recorder().reset();
        int32_t unit = connect();
        m_detector->armFault(row.fault);
        expose(unit, 0x40);
        ASSERT_TRUE(recorder().waitForFrameEnd());
        if (row.linkEnds) {
            ASSERT_TRUE(recorder().waitFor(EV_DISCONNECT));
        }
        auto reports = imageReports();
        int partials = 0;
        for (const auto& r : reports)
            partials += r.nStatus == 2;
        EXPECT_EQ(partials, row.partials);
        EXPECT_EQ(reports.back().nStatus, row.failure);
        if (row.linkEnds) {
            EXPECT_EQ(codes().back(), uint32_t(EV_DISCONNECT));
            waitUntilDetectorFree();
        } else {
            // The link survives a failed transfer: the next request is answered.
            ASSERT_EQ(ZELVAR_RequestConfig(unit), 0);
            EXPECT_TRUE(recorder().waitFor(EV_CONFIG));
            ASSERT_EQ(ZELVAR_Disconnect(unit), 0);
            ASSERT_TRUE(recorder().waitFor(EV_DISCONNECT));
            waitUntilDetectorFree();
        }
    }
}

// ZELVAR_Disconnect while the detector is silent inside a frame: it returns
// without waiting, and from then on the buffer is left alone.
TEST_F(LinkTest, DisconnectDuringAStalledFrameLeavesTheBufferAlone)
{
    int32_t unit = connect();
    m_detector->armFault(vd::Fault::Stall, 0);
    expose(unit, 0x40);
    ASSERT_TRUE(recorder().waitFor(EV_IMAGE, 2)); // the first report and band 5's progress at least
    ASSERT_EQ(ZELVAR_Disconnect(unit), 0);
    std::fill(m_buffer.begin(), m_buffer.end(), uint8_t(0x77));
    ASSERT_TRUE(recorder().waitFor(EV_DISCONNECT));
    m_detector->stop(); // and the detector's stall ends with the link
    EXPECT_EQ(std::count(m_buffer.begin(), m_buffer.end(), uint8_t(0x77)),
              std::ptrdiff_t(m_buffer.size()));
    auto reports = imageReports();
    EXPECT_EQ(reports.back().nStatus, -2);
    EXPECT_EQ(codes().back(), uint32_t(EV_DISCONNECT));
}

// Module shutdown in the middle of a frame: every thread is joined before the
// call returns, so nothing is delivered or written afterwards.
TEST_F(LinkTest, ShutdownDuringAFrameJoinsEverything)
{
    int32_t unit = connect();
    m_detector->armFault(vd::Fault::Stall, 0);
    expose(unit, 0x40);
    ASSERT_TRUE(recorder().waitFor(EV_IMAGE, 2));
    ASSERT_EQ(ZELVAR_NetworkCallback(nullptr), 0);
    const std::size_t eventsAtShutdown = recorder().events().size();
    std::fill(m_buffer.begin(), m_buffer.end(), uint8_t(0x77));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(recorder().events().size(), eventsAtShutdown);
    EXPECT_EQ(std::count(m_buffer.begin(), m_buffer.end(), uint8_t(0x77)),
              std::ptrdiff_t(m_buffer.size()));
    EXPECT_EQ(ZELVAR_RequestConfig(unit), -1);
}

TEST_F(LinkTest, SilentDetectorInsideAFrameIsGivenUp)
{
    int32_t unit = connect();
    m_detector->armFault(vd::Fault::Stall, 60000);
    expose(unit, 0x40);
    ASSERT_TRUE(recorder().waitFor(EV_DISCONNECT, 1, std::chrono::seconds(15)));
    EXPECT_EQ(imageReports().back().nStatus, -2);
}

TEST_F(LinkTest, DetectorGoneWhileIdle)
{
    connect();
    m_detector->dropConnection();
    ASSERT_TRUE(recorder().waitFor(EV_DISCONNECT));
    EXPECT_TRUE(imageReports().empty()) << "no frame was under way";

    waitUntilDetectorFree();
    recorder().reset();
    connect();
    m_detector->stop();
    EXPECT_TRUE(recorder().waitFor(EV_DISCONNECT));
}

TEST_F(LinkTest, FrameWithoutABufferIsDrainedAndReportedFailed)
{
    int32_t unit = connect(false);
    expose(unit, 0x40);
    ASSERT_TRUE(recorder().waitForFrameEnd());
    auto reports = imageReports();
    ASSERT_EQ(reports.size(), 2u) << "the first report and the failure";
    EXPECT_EQ(reports[0].nPartA, 0);
    EXPECT_EQ(reports[1].nStatus, -1);
    EXPECT_EQ(std::count(m_buffer.begin(), m_buffer.end(), kSentinel),
              std::ptrdiff_t(m_buffer.size()));

    // The link carries on, and a frame after SetImageBuffer arrives whole.
    recorder().reset();
    ASSERT_EQ(ZELVAR_SetImageBuffer(unit, m_buffer.data()), 0);
    expose(unit, 0x40);
    ASSERT_TRUE(recorder().waitForFrameEnd());
    EXPECT_EQ(imageReports().back().nStatus, 1);
    EXPECT_TRUE(bufferHoldsFrame(expectedFrame()));
}

TEST_F(LinkTest, RefusedGreetingsGiveANegativeConnectResult)
{
    struct Row {
        const char* product;
        const char* revision;
        int32_t result;
    };
    const Row rows[] = {
        {"zelvan", "8529", -1}, {"zelvar", "8530", -2}, {"", "", -1}, {nullptr, nullptr, -1}};
    for (const Row& row : rows) {
        recorder().reset();
        int32_t unit =
            ZELVAR_Connect("127.0.0.1", m_detector->port(), row.product, row.revision, 0);
        ASSERT_GE(unit, 0);
        ASSERT_TRUE(recorder().waitFor(EV_CONNECT));
        EXPECT_EQ(recorder().events().front().connect.nResult, row.result);
        EXPECT_EQ(ZELVAR_RequestConfig(unit), -1);
        // A link that never came up ends without EV_DISCONNECT.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(codes(), std::vector<uint32_t>{EV_CONNECT});
        waitUntilDetectorFree();
    }
}

TEST_F(LinkTest, UnreachableOrInvalidAddressesFailAtOnce)
{
    const int closedPort = ScriptedDetector().port(); // its listener is gone again
    struct Row {
        const char* address;
        int32_t port;
    };
    const Row rows[] = {{"127.0.0.1", closedPort}, {"", 7000},        {"abc", 7000},
                        {"256.1.1.1", 7000},       {"127.0.0", 7000}, {nullptr, 7000},
                        {"127.0.0.1", 0},          {"127.0.0.1", -5}, {"127.0.0.1", 70000}};
    for (const Row& row : rows) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ZELVAR_Connect(row.address, row.port, "zelvar", "8529", 0), -1)
            << (row.address ? row.address : "(null)") << ":" << row.port;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    }
    EXPECT_TRUE(recorder().events().empty());
}

// A detector that takes the connection but never answers: the greeting times
// out; meanwhile the four units are all taken, and a Disconnect during the
// greeting ends that unit with both events.
TEST_F(LinkTest, DetectorThatNeverAnswersTheGreeting)
{
    ScriptedDetector silent; // the kernel accepts the connections, nobody answers
    std::vector<int32_t> units;
    for (int i = 0; i < 4; ++i) {
        units.push_back(ZELVAR_Connect("127.0.0.1", silent.port(), "zelvar", "8529", 0));
        ASSERT_GE(units.back(), 0);
    }
    EXPECT_EQ(ZELVAR_Connect("127.0.0.1", silent.port(), "zelvar", "8529", 0), -1)
        << "no unit is free";

    ASSERT_EQ(ZELVAR_Disconnect(units[3]), 0);
    ASSERT_TRUE(recorder().waitFor(EV_DISCONNECT));
    auto events = recorder().events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].unit, units[3]);
    EXPECT_EQ(events[0].code, uint32_t(EV_CONNECT));
    EXPECT_EQ(events[0].connect.nResult, ZELVAR_CONNECT_LINK_LOST);
    EXPECT_EQ(events[1].code, uint32_t(EV_DISCONNECT));

    ASSERT_TRUE(recorder().waitFor(EV_CONNECT, 4, std::chrono::seconds(10)));
    for (const auto& e : recorder().events()) {
        if (e.code == EV_CONNECT && e.unit != units[3]) {
            EXPECT_EQ(e.connect.nResult, ZELVAR_CONNECT_NO_ANSWER);
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder().events().size(), 5u) << "failed greetings end without EV_DISCONNECT";
}

// Scripted detectors: after a good greeting, bytes that must end the link.
TEST_F(LinkTest, MalformedDetectorMessagesEndTheLink)
{
    struct Row {
        const char* name;
        std::vector<uint8_t> afterGreeting;
        bool frameUnderWay;
    };
    std::vector<Row> rows;
    {
        std::vector<uint8_t> s = makeFrameBegin(1);
        uint8_t head[kHeaderBytes];
        writeHeader(head, kFrameData, 0x7FFFFFFF);
        s.insert(s.end(), head, head + kHeaderBytes);
        rows.push_back({"oversized frame data", s, true});
    }
    {
        std::vector<uint8_t> s = makeFrameBegin(1);
        auto chunk = makeFrameDataHead(0, 0, 64);
        s.insert(s.end(), chunk.begin(), chunk.end());
        s.insert(s.end(), 64, 0);
        rows.push_back({"top band first", s, true});
    }
    {
        std::vector<uint8_t> s = makeFrameBegin(1);
        append(s, makeFrameEnd(1, 0));
        rows.push_back({"good end without data", s, true});
    }
    rows.push_back({"garbage", std::vector<uint8_t>(100, 0xAB), false});
    rows.push_back({"frame data outside a frame",
                    [] {
                        auto chunk = makeFrameDataHead(5, 0, 16);
                        std::vector<uint8_t> s(chunk.begin(), chunk.end());
                        s.insert(s.end(), 16, 0);
                        return s;
                    }(),
                    false});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        recorder().reset();
        ScriptedDetector fake;
        int32_t unit = ZELVAR_Connect("127.0.0.1", fake.port(), "zelvar", "8529", 0);
        ASSERT_GE(unit, 0);
        DetectorPeer peer = fake.accept();
        ASSERT_TRUE(peer.greet());
        ASSERT_TRUE(peer.send(row.afterGreeting));
        ASSERT_TRUE(recorder().waitFor(EV_DISCONNECT));
        auto c = codes();
        EXPECT_EQ(c.front(), uint32_t(EV_CONNECT));
        EXPECT_EQ(c.back(), uint32_t(EV_DISCONNECT));
        auto reports = imageReports();
        if (row.frameUnderWay) {
            ASSERT_EQ(reports.size(), 2u);
            EXPECT_EQ(reports.back().nStatus, -2);
        } else {
            EXPECT_TRUE(reports.empty());
        }
    }
}

} // namespace
