// The control channel: its commands, its numbers, and clients that misbehave.
#include "control_channel.h"
#include "control_client.h"
#include "control_protocol.h"
#include "detector_server.h"
#include "test_sockets.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <poll.h>

namespace {

using namespace vdtest;

// Fixture: a started virtual detector and a control server for it, listening on loopback port 0 so
// the kernel picks a free port. Members are built in declaration order, so m_control is built from
// an already constructed m_detector, and it is destroyed before it.
class ControlChannelTest : public ::testing::Test {
protected:
    // Both servers must be running before any test body. An ASSERT that fails here, for example
    // when no loopback port can be bound, ends the test before its body runs.
    void SetUp() override
    {
        ASSERT_TRUE(m_detector.start());
        ASSERT_TRUE(m_control.start("127.0.0.1", 0));
    }
    // Runs a command line straight through executeControlCommand, with no socket, so the table
    // below tests parsing and answers apart from line framing.
    std::string run(const std::string& command)
    {
        return vd::executeControlCommand(m_detector, command);
    }
    vd::VirtualDetector m_detector;
    vd::ControlServer m_control{m_detector};
};

TEST_F(ControlChannelTest, CommandsAndTheirNumbers)
{
    struct Row {
        const char* command;
        const char* answerStart;
    };
    // Each row checks only how the answer starts. Accepted dose rates are plain decimals from 0 to
    // 1000 with at most six places, so 0.000001 passes but 0.0000001 and 1000.000001 do not. Hex,
    // exponents, inf, nan, a bare leading or trailing point and a plus sign are all refused. A
    // stall takes an optional whole number of milliseconds up to 3600000, and a bare "fault stall"
    // is accepted.
    const Row rows[] = {
        {"scene empty", "ok"},
        {"scene phantom", "ok"},
        {"scene water", "error:"},
        {"dose-rate 2.5", "ok"},
        {"dose-rate 0", "ok"},
        {"dose-rate 1000", "ok"},
        {"dose-rate 0.000001", "ok"},
        {"dose-rate 1000.000001", "error:"},
        {"dose-rate 0.0000001", "error:"}, // more places than a dose rate keeps
        {"dose-rate -1", "error:"},
        {"dose-rate x", "error:"},
        {"dose-rate 2.5x", "error:"},
        {"dose-rate 0x10", "error:"},
        {"dose-rate 1e2", "error:"},
        {"dose-rate inf", "error:"},
        {"dose-rate nan", "error:"},
        {"dose-rate .5", "error:"},
        {"dose-rate 5.", "error:"},
        {"dose-rate +5", "error:"},
        {"dose-rate", "error:"},
        {"fault drop-mid-frame", "ok"},
        {"fault fail-transfer", "ok"},
        {"fault malformed", "ok"},
        {"fault stall 250", "ok"},
        {"fault stall 3600000", "ok"},
        {"fault stall", "ok"},
        {"fault stall -3", "error:"},
        {"fault stall 1.5", "error:"},
        {"fault stall 0x10", "error:"},
        {"fault stall 1e3", "error:"},
        {"fault stall 3600001", "error:"},
        {"fault stall 99999999999999999999", "error:"},
        {"fault none", "ok"},
        {"fault melt", "error:"},
        {"fault none 3", "error:"},
        {"drop", "ok"},
        {"state", "ok port="},
        {"help", "ok commands"},
        {"", "error:"},
        {"expose", "error:"},
    };
    for (const Row& row : rows) {
        // The command and its answer go into the failure message, so a failing row names itself.
        const std::string answer = run(row.command);
        EXPECT_TRUE(answer.starts_with(row.answerStart)) << row.command << " -> " << answer;
    }

    // Sets a known scene, dose rate and stall, then reads all of them back through the state line
    // to check they survive formatting and parsing.
    run("scene empty");
    run("dose-rate 1.5");
    run("fault stall 40");
    const std::string line = run("state");
    // rfind from position 0 matches only at the start, so this asserts the answer begins with "ok
    // ". substr(3) then hands parseState only the key=value text.
    ASSERT_EQ(line.rfind("ok ", 0), 0u);
    auto state = vd::parseState(line.substr(3));
    ASSERT_TRUE(state) << line;
    EXPECT_EQ(state->port, m_detector.port());
    EXPECT_EQ(state->scene, vd::Scene::EmptyBeam);
    EXPECT_EQ(state->doseRate, 1.5);
    EXPECT_EQ(state->fault, vd::Fault::Stall);
    EXPECT_EQ(state->stallMs, 40);
    // This test never sets the expose period, so 2500 is what a freshly started detector reports.
    EXPECT_EQ(state->exposePeriodMs, 2500);
    // No console has connected to the detector's port in this test.
    EXPECT_FALSE(state->consoleConnected);
}

TEST_F(ControlChannelTest, OverLoopbackALineAtATime)
{
    RawClient client(m_control.port());
    ASSERT_TRUE(client.ok());
    // Two commands go in one send, the first ended by CR LF. The server must split on the newline,
    // accept the carriage return and answer each line in order.
    client.send(std::string("scene phantom\r\nstate\n"));
    EXPECT_EQ(client.receiveLine(), "ok");
    auto state = client.receiveLine();
    ASSERT_TRUE(state);
    EXPECT_NE(state->find("scene=phantom"), std::string::npos) << *state;

    // kMaxLineBytes + 1 bytes arrive with no newline. The server answers with an error line and
    // then closes the connection.
    client.send(std::string(vd::kMaxLineBytes + 1, 'x'));
    EXPECT_EQ(client.receiveLine(), "error: line too long");
    EXPECT_TRUE(client.closedByPeer());

    // A second server asked to listen on a non-loopback address must fail to start.
    EXPECT_FALSE(vd::ControlServer(m_detector).start("10.0.0.1", 0)) << "loopback only";
}

// A client that says nothing, and one that sends and never reads, hold up
// neither the other control clients nor the detector's console.
TEST_F(ControlChannelTest, ServesClientsTogetherAndWaitsOnNone)
{
    // silent connects and never sends anything. flooder sends "state" lines and never reads the
    // answers.
    RawClient silent(m_control.port());
    RawClient flooder(m_control.port());
    ASSERT_TRUE(silent.ok() && flooder.ok());
    // 1000 "state\n" lines, 6000 bytes for each send.
    const std::string commands = [] {
        std::string text;
        for (int i = 0; i < 1000; ++i)
            text += "state\n";
        return text;
    }();
    // Sends without blocking, up to 64 MiB (64 << 20 bytes), until the buffers fill and send fails
    // with EAGAIN or EWOULDBLOCK. Any other failure fails the test.
    for (std::size_t sent = 0; sent < (64u << 20);) {
        ssize_t n =
            ::send(flooder.fd(), commands.data(), commands.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) {
            ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
            break;
        }
        sent += std::size_t(n);
    }

    // With silent and flooder still connected, a third control client must still get its answer.
    RawClient generator(m_control.port());
    generator.send(std::string("scene empty\n"));
    EXPECT_EQ(generator.receiveLine(), "ok");

    // The detector's console port must still accept a greeting while the stuck control clients are
    // connected.
    RawClient console(m_detector.port());
    console.send(zelvar::wire::makeHello(zelvar::wire::kProductTag, zelvar::wire::kRevision));
    auto hello = console.receive();
    ASSERT_TRUE(hello);
    EXPECT_EQ(wordOf(*hello, 0), zelvar::wire::kHelloAccepted);
}

TEST_F(ControlChannelTest, TurnsAwayClientsBeyondItsNumber)
{
    std::vector<std::unique_ptr<RawClient>> clients;
    // Fills every place up to kMaxClients. Getting an answer for the last client shows the server
    // has reached it before one more client connects.
    while (clients.size() < vd::ControlServer::kMaxClients)
        clients.push_back(std::make_unique<RawClient>(m_control.port()));
    clients.back()->send(std::string("state\n"));
    EXPECT_TRUE(clients.back()->receiveLine().value_or("").starts_with("ok port="));
    // The client beyond the limit gets an error line and is then closed.
    RawClient tooMany(m_control.port());
    EXPECT_EQ(tooMany.receiveLine(), "error: too many control clients");
    EXPECT_TRUE(tooMany.closedByPeer());

    // A client that is done sending is let go once answered, and its place
    // comes free.
    clients.front()->send(std::string("state\n"));
    ::shutdown(clients.front()->fd(), SHUT_WR);
    // After the first client shuts its write side, its answer still arrives, and only then does
    // the server close it.
    EXPECT_TRUE(clients.front()->receiveLine().value_or("").starts_with("ok port="));
    EXPECT_TRUE(clients.front()->closedByPeer());
    // Connects to the place that just came free and must be served.
    RawClient next(m_control.port());
    next.send(std::string("state\n"));
    EXPECT_TRUE(next.receiveLine().value_or("").starts_with("ok port=")) << "a place came free";
}

// A client that sends commands and never reads an answer: once its answers
// stop draining it is read no more, and it is closed after the send time-out,
// however the kernel lets a byte through now and then.
TEST_F(ControlChannelTest, ClosesAClientThatNeverReadsItsAnswers)
{
    // reader must still be served at the end. neverReads only ever sends.
    RawClient reader(m_control.port());
    RawClient neverReads(m_control.port());
    ASSERT_TRUE(reader.ok() && neverReads.ok());
    // 100 "state" lines, 600 bytes for each send.
    std::string commands;
    for (int i = 0; i < 100; ++i)
        commands += "state\n";
    // Far longer than the time-out, far shorter than the minutes it once took.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool closed = false;
    // Each pass waits up to 100 ms for the socket to become writable and then sends another batch.
    // The loop ends when poll reports an error or hang-up, or when a send fails for a real reason,
    // which is how the server's close shows from this side. Otherwise it ends at the 60 s
    // deadline.
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        pollfd p{neverReads.fd(), POLLOUT, 0};
        ::poll(&p, 1, 100);
        if (p.revents & (POLLERR | POLLHUP)) {
            closed = true;
        } else if (p.revents & POLLOUT) {
            const ssize_t n = ::send(neverReads.fd(), commands.data(), commands.size(),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            // EAGAIN and EWOULDBLOCK only mean the buffers are full, and EINTR means a signal
            // arrived, so these three are retried rather than taken as a close.
            closed = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
        }
    }
    EXPECT_TRUE(closed) << "still open after a minute";

    reader.send(std::string("state\n"));
    EXPECT_TRUE(reader.receiveLine().value_or("").starts_with("ok port=")) << "others are served";
}

// Clients that run no command for the idle time-out are let go, so a client
// turned away for their number gets in soon after; the client library makes
// its connection again without a word.
TEST(ControlChannelIdle, IdleClientsAreClosedAndTheirPlacesComeFree)
{
    vd::VirtualDetector detector;
    ASSERT_TRUE(detector.start());
    // The second argument is the idle time-out. 300 keeps the wait in this test short.
    vd::ControlServer control(detector, 300);
    ASSERT_TRUE(control.start("127.0.0.1", 0));
    // The library client connects first and takes one place. Its state() call proves it is being
    // served.
    vd::ControlClient library(2000);
    ASSERT_TRUE(library.connect(control.port()));
    ASSERT_TRUE(library.state()) << library.lastError();

    std::vector<std::unique_ptr<RawClient>> idle;
    // kMaxClients - 1 raw clients fill every remaining place alongside the library client.
    while (idle.size() < vd::ControlServer::kMaxClients - 1)
        idle.push_back(std::make_unique<RawClient>(control.port()));
    idle.back()->send(std::string("state\n"));
    EXPECT_TRUE(idle.back()->receiveLine().value_or("").starts_with("ok port="));
    RawClient turnedAway(control.port());
    EXPECT_EQ(turnedAway.receiveLine(), "error: too many control clients");

    // Each raw client ran at most one command and then went silent, so each must be closed by the
    // server once it has been idle too long.
    for (auto& client : idle)
        EXPECT_TRUE(client->closedByPeer()) << "let go once idle";
    RawClient next(control.port());
    next.send(std::string("state\n"));
    EXPECT_TRUE(next.receiveLine().value_or("").starts_with("ok port=")) << "a place came free";
    // The library's own connection sat idle through all of this. setScene must still succeed, and
    // the detector's state shows the command reached it.
    EXPECT_TRUE(library.setScene(vd::Scene::EmptyBeam)) << library.lastError();
    EXPECT_EQ(detector.state().scene, vd::Scene::EmptyBeam);
}

} // namespace
