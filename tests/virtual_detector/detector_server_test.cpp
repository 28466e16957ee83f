// The virtual detector's side of the link: requests answered by a raw client,
// any garbage survived, and consoles that greet slowly or not at all.
#include "detector_server.h"
#include "register_codecs.h"
#include "test_sockets.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace zelvar::wire;
using namespace vdtest;

// Until the detector has noticed that its console left.
void waitUntilFree(const vd::VirtualDetector& detector)
{
    // Checks up to 500 times, 10 ms apart, about five seconds in all. It then returns whether or
    // not the console has gone, so a closed connection is not still counted as the console when
    // the next one greets.
    for (int i = 0; i < 500 && detector.consoleConnected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Fixture with one started detector. Its waitUntilFree calls the free function of the same name
// (:: picks the global one) for this detector.
class DetectorServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_detector.start()); }
    void waitUntilFree() { ::waitUntilFree(m_detector); }
    vd::VirtualDetector m_detector;
};

TEST_F(DetectorServerTest, AnswersEveryRequestAndChecksItsFields)
{
    RawClient c(m_detector.port());
    ASSERT_TRUE(c.ok());
    // The greeting comes first. Every request in the table relies on it having been accepted.
    c.send(makeHello(kProductTag, kRevision));
    auto hello = c.receive();
    ASSERT_TRUE(hello);
    EXPECT_EQ(typeOf(*hello), kHelloAck);
    EXPECT_EQ(wordOf(*hello, 0), kHelloAccepted);

    struct Row {
        const char* name;
        Bytes request;
        std::uint32_t answerType;
        std::int32_t result; // of an Ack
    };
    // Option 0x140 has bit 8 set, which no eight-bit value has, so it is refused. A network record
    // with port 0, or with a name in place of a dotted address, is refused too. The read-back
    // comes last, so its option word shows whether the refused config overwrote 0x40.
    const Row rows[] = {
        {"config", makeSetConfig({1, 2, 3, 4, 5, 6, 7}, 0x40), kAck, 0},
        {"option of nine bits", makeSetConfig({0, 0, 0, 0, 0, 0, 0}, 0x140), kAck, -1},
        {"network", makeSetNetwork("10.0.0.2", "255.0.0.0", "10.0.0.1", "0.0.0.0", 7001), kAck, 0},
        {"network with port 0", makeSetNetwork("10.0.0.2", "255.0.0.0", "10.0.0.1", "0.0.0.0", 0),
         kAck, -1},
        {"network with a name",
         makeSetNetwork("detector", "255.0.0.0", "10.0.0.1", "0.0.0.0", 7000), kAck, -1},
        {"ready command without start", makeReadyCommand(0xA0000000), kAck, 0},
        {"read-back", makeGetConfig(), kConfig, 0},
    };
    for (const Row& row : rows) {
        c.send(row.request);
        auto answer = c.receive();
        ASSERT_TRUE(answer) << row.name;
        ASSERT_EQ(typeOf(*answer), row.answerType) << row.name;
        // For an Ack the result is word 1. For the Config read-back, word 8 is the stored option.
        if (row.answerType == kAck)
            EXPECT_EQ(wordOf(*answer, 1), row.result) << row.name;
        else
            EXPECT_EQ(wordOf(*answer, 8), 0x40) << "the refused options were not stored";
    }
    // The refused port-0 record came after the accepted one, so a port of 7001 shows it stored
    // nothing.
    EXPECT_EQ(m_detector.registers().network.port, 7001);
    EXPECT_EQ(m_detector.registers().readyCommand, 0xA0000000u);

    // A reset gives two messages in order: an Ack, then a gate mode report carrying
    // kDefaultGateMode.
    c.send(makeReset());
    auto ack = c.receive();
    auto report = c.receive();
    ASSERT_TRUE(ack && report);
    EXPECT_EQ(typeOf(*ack), kAck);
    EXPECT_EQ(typeOf(*report), kGateModeReport) << "a reset is followed by the gate mode";
    EXPECT_EQ(std::uint32_t(wordOf(*report, 0)), zelvar::kDefaultGateMode);
}

TEST_F(DetectorServerTest, SurvivesAnyClient)
{
    // badMagic has every bit of its first byte flipped. hugeLength has 0xFFFFFFF0 written at byte
    // offset 8. wrongDirection is a HelloAck, which the detector itself sends to a console.
    // garbage is 300 bytes of 0x5A.
    const Bytes hello = makeHello(kProductTag, kRevision);
    Bytes badMagic = makeGetConfig();
    badMagic[0] ^= 0xFF;
    Bytes hugeLength = makeGetConfig();
    putU32(hugeLength.data() + 8, 0xFFFFFFF0);
    Bytes wrongDirection = makeHelloAck(0);
    Bytes requestFirst = makeGetConfig();
    Bytes helloTwice = hello;
    helloTwice.insert(helloTwice.end(), hello.begin(), hello.end());
    const Bytes garbage(300, 0x5A);

    // Before a greeting, anything but a hello must get the connection closed.
    for (const Bytes& afterConnect : {garbage, badMagic, requestFirst, wrongDirection}) {
        RawClient c(m_detector.port());
        c.send(afterConnect);
        EXPECT_TRUE(c.closedByPeer());
        // Waits for the place to come free, so the next connection is not refused as busy.
        waitUntilFree();
    }
    // After a good greeting, a damaged header, a message of the detector's own kind or a second
    // hello also ends the link.
    for (const Bytes& afterGreeting : {badMagic, hugeLength, wrongDirection, hello}) {
        RawClient c(m_detector.port());
        c.send(hello);
        ASSERT_TRUE(c.receive());
        c.send(afterGreeting);
        EXPECT_TRUE(c.closedByPeer());
        waitUntilFree();
    }
    {
        // Destroyed after sending only 5 bytes of a header.
        RawClient c(m_detector.port()); // leaves halfway through a header
        c.send(Bytes(hello.begin(), hello.begin() + 5));
    }
    waitUntilFree();

    // After all of the above, an ordinary console must still be accepted.
    RawClient good(m_detector.port());
    good.send(hello);
    auto answer = good.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(wordOf(*answer, 0), kHelloAccepted) << "still serving after all that";
}

// With a noise cycle the frames repeat their noise, while the frame numbers
// on the wire still count every frame.
TEST(DetectorServer, NoiseCycleRepeatsTheNoiseButNotTheFrameNumber)
{
    vd::ServerOptions options;
    // With a cycle of 2, the noise index in lastFrame should go 0, 1, 0 while the frame numbers on
    // the wire go 0, 1, 2.
    options.noiseCycle = 2;
    vd::VirtualDetector detector(options);
    ASSERT_TRUE(detector.start());
    RawClient c(detector.port());
    ASSERT_TRUE(c.ok());
    c.send(makeHello(kProductTag, kRevision));
    ASSERT_TRUE(c.receive());

    // A ready-command record with only readyToStart set, encoded, starts one frame.
    ReadyCommandRecord start{};
    start.readyToStart = 1;
    std::vector<std::uint32_t> noise, onTheWire;
    for (int frame = 0; frame < 3; ++frame) {
        c.send(makeReadyCommand(zelvar::encodeReadyCommand(start)));
        // Reads messages until the frame-end message, whose word 0 is the frame number. If receive
        // fails first, nothing is pushed, and the final comparison catches it.
        for (auto m = c.receive(); m; m = c.receive()) {
            if (typeOf(*m) == kFrameEnd) {
                onTheWire.push_back(std::uint32_t(wordOf(*m, 0)));
                break;
            }
        }
        ASSERT_TRUE(detector.lastFrame());
        // The lastFrame field frameNumber is what should repeat with the noise cycle.
        noise.push_back(detector.lastFrame()->frameNumber);
    }
    EXPECT_EQ(noise, (std::vector<std::uint32_t>{0, 1, 0}));
    EXPECT_EQ(onTheWire, (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(DetectorServer, RefusesAddressesItMustNotListenOn)
{
    // A non-loopback address, the wildcard, a host name and the empty string must each fail to
    // start and give a reason.
    for (const char* address : {"10.1.2.3", "0.0.0.0", "localhost", ""}) {
        vd::ServerOptions options;
        options.address = address;
        vd::VirtualDetector detector(options);
        std::string error;
        EXPECT_FALSE(detector.start(&error)) << address;
        EXPECT_FALSE(error.empty());
    }
}

// A connection that does not greet in time is closed, and while it waits it
// keeps no console out.
TEST(DetectorServerGreeting, SilentConnectionsTimeOutAndLockNobodyOut)
{
    vd::ServerOptions options;
    // A greeting time-out of 300 keeps each row short.
    options.greetingTimeoutMs = 300;
    vd::VirtualDetector detector(options);
    ASSERT_TRUE(detector.start());
    const Bytes hello = makeHello(kProductTag, kRevision);
    struct Row {
        const char* name;
        Bytes sent;
    };
    // Three ways to go quiet: send nothing, send 5 bytes of a header, or send a whole header with
    // no payload.
    const Row rows[] = {
        {"nothing", {}},
        {"half a header", Bytes(hello.begin(), hello.begin() + 5)},
        {"a header without its payload", Bytes(hello.begin(), hello.begin() + kHeaderBytes)},
    };
    for (const Row& row : rows) {
        // SCOPED_TRACE tags any failure inside the loop with the row's name.
        SCOPED_TRACE(row.name);
        RawClient idle(detector.port());
        idle.send(row.sent);
        {
            // This console greets and is accepted while idle is still open, so a waiting
            // connection does not hold the console's place. It is destroyed at the end of the
            // block, before idle is checked.
            RawClient console(detector.port());
            console.send(hello);
            auto answer = console.receive();
            ASSERT_TRUE(answer);
            EXPECT_EQ(wordOf(*answer, 0), kHelloAccepted) << "the silent connection is no console";
        }
        // idle must then be closed by the greeting time-out.
        EXPECT_TRUE(idle.closedByPeer());
        waitUntilFree(detector);
    }
}

// Every place taken by connections that say nothing and come back the moment
// they are closed: a console still gets in, and keeps its link while they go on.
TEST(DetectorServerGreeting, IdleConnectionsThatKeepComingBackLockNobodyOut)
{
    vd::VirtualDetector detector;
    ASSERT_TRUE(detector.start());
    const int port = detector.port();
    // stop ends the crowd thread. connected tells the main thread that the crowd has opened its
    // connections.
    std::atomic<bool> stop{false};
    std::atomic<int> connected{0};
    std::thread crowd([&] {
        std::vector<int> fds;
        // Opens as many connections as the detector allows, none of which ever sends anything.
        for (std::size_t i = 0; i < vd::VirtualDetector::kMaxConnections; ++i)
            fds.push_back(connectLoopback(port));
        connected = int(fds.size());
        while (!stop) {
            std::vector<pollfd> polls;
            for (int fd : fds)
                polls.push_back({fd, POLLIN, 0});
            // The 50 ms poll time-out lets the thread check stop often.
            if (::poll(polls.data(), polls.size(), 50) <= 0)
                continue;
            // A silent connection only shows an event when the detector closes it. It is closed
            // and replaced at once, so every place stays taken.
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (polls[i].revents == 0)
                    continue;
                ::close(fds[i]); // closed by the detector: straight back
                fds[i] = connectLoopback(port);
            }
        }
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    });
    // Spins until the crowd is connected, so the console arrives while every place is held.
    while (connected == 0)
        std::this_thread::yield();

    RawClient console(port);
    console.send(makeHello(kProductTag, kRevision));
    auto answer = console.receive();
    // Getting in needs both the HelloAck type and the accepted word. A config round trip then
    // shows the link survived the churn.
    bool gotIn = answer && typeOf(*answer) == kHelloAck && wordOf(*answer, 0) == kHelloAccepted;
    if (gotIn) {
        console.send(makeGetConfig());
        auto config = console.receive();
        gotIn = config && typeOf(*config) == kConfig;
    }
    // Stops and joins the crowd before the expectation, so the thread's sockets are closed
    // whatever the result.
    stop = true;
    crowd.join();
    EXPECT_TRUE(gotIn) << "the console was turned away or lost its link";
}

// Each refusal is served on its own: connections that never greet do not
// hold up the answer to a second console.
TEST_F(DetectorServerTest, RefusesABusyConsoleWhileOthersDawdle)
{
    const Bytes hello = makeHello(kProductTag, kRevision);
    // first takes the console's place and keeps it.
    RawClient first(m_detector.port());
    first.send(hello);
    ASSERT_TRUE(first.receive());

    std::vector<std::unique_ptr<RawClient>> dawdlers;
    // Eight connections that never send anything.
    for (int i = 0; i < 8; ++i)
        dawdlers.push_back(std::make_unique<RawClient>(m_detector.port()));
    // A second greeting must be refused with kHelloBusy and closed, without waiting for the
    // dawdlers.
    RawClient second(m_detector.port());
    second.send(hello);
    auto refusal = second.receive();
    ASSERT_TRUE(refusal) << "answered while the others still say nothing";
    EXPECT_EQ(wordOf(*refusal, 0), kHelloBusy);
    EXPECT_TRUE(second.closedByPeer());

    // first must still get its config after the refusal.
    first.send(makeGetConfig());
    auto config = first.receive();
    ASSERT_TRUE(config);
    EXPECT_EQ(typeOf(*config), kConfig) << "the first console keeps its link";
}

} // namespace
