// The control channel's client library against a real in-process channel,
// and the state line it reads.
#include "control_channel.h"
#include "control_client.h"
#include "control_protocol.h"
#include "detector_server.h"
#include "test_sockets.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Fixture: a detector, a control server on a kernel-chosen loopback port, and a ControlClient
// built with 1000. Members are built in declaration order, so the client exists when SetUp
// connects it to the running server.
class ControlClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_detector.start());
        ASSERT_TRUE(m_control.start("127.0.0.1", 0));
        ASSERT_TRUE(m_client.connect(m_control.port())) << m_client.lastError();
    }
    vd::VirtualDetector m_detector;
    vd::ControlServer m_control{m_detector};
    vd::ControlClient m_client{1000};
};

TEST_F(ControlClientTest, TypedCommandsReachTheDetector)
{
    EXPECT_TRUE(m_client.setScene(vd::Scene::EmptyBeam)) << m_client.lastError();
    // 0.1 + 0.2 in binary floating point is 0.30000000000000004, which has more than six places.
    // The call must still be accepted, and both the state line and the detector then hold exactly
    // 0.3.
    EXPECT_TRUE(m_client.setDoseRate(0.1 + 0.2)) << "sent rounded: " << m_client.lastError();
    EXPECT_TRUE(m_client.armFault(vd::Fault::Stall, 40)) << m_client.lastError();

    auto state = m_client.state();
    ASSERT_TRUE(state) << m_client.lastError();
    EXPECT_EQ(state->port, m_detector.port());
    EXPECT_EQ(state->scene, vd::Scene::EmptyBeam);
    EXPECT_EQ(state->doseRate, 0.3);
    EXPECT_EQ(state->fault, vd::Fault::Stall);
    EXPECT_EQ(state->stallMs, 40);
    EXPECT_FALSE(state->consoleConnected);
    // Reads the detector's own state directly, not through the channel.
    EXPECT_EQ(m_detector.state().doseRate, 0.3) << "what the detector holds";

    // Arms a fault with no duration argument.
    EXPECT_TRUE(m_client.armFault(vd::Fault::FailTransfer));
    EXPECT_EQ(m_detector.state().fault, vd::Fault::FailTransfer);
    EXPECT_TRUE(m_client.dropConsole());
}

TEST_F(ControlClientTest, RefusalsAndBrokenConnections)
{
    // An out-of-range dose rate and a negative stall are refused. The detector keeping
    // kDefaultDoseRate shows none of them reached it.
    EXPECT_FALSE(m_client.setDoseRate(1000.5));
    EXPECT_FALSE(m_client.setDoseRate(-1));
    EXPECT_FALSE(m_client.armFault(vd::Fault::Stall, -5));
    EXPECT_EQ(m_detector.state().doseRate, vd::kDefaultDoseRate) << "refused before sending";
    // A command with an embedded newline would be two lines, so command() refuses it.
    EXPECT_FALSE(m_client.command("state\nscene empty")) << "one line at a time";

    // A command the server refuses still returns the answer text, so the optional holds the
    // "error: " line.
    auto answer = m_client.command("scene water");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->starts_with("error: ")) << *answer;
    EXPECT_TRUE(m_client.isConnected()) << "a refused command keeps the connection";

    // After the server stops, the next call fails, drops the connection and records a reason.
    // Connecting to the same port again also fails.
    m_control.stop();
    EXPECT_FALSE(m_client.state());
    EXPECT_FALSE(m_client.isConnected());
    EXPECT_FALSE(m_client.lastError().empty());
    EXPECT_FALSE(m_client.connect(m_control.port())) << "nothing listens there now";
}

// A peer that accepts the connection and never answers: each call ends at
// its time-out, and the connection is given up.
TEST(ControlClient, GivesUpOnASilentPeer)
{
    // A bare listener that is never accepted on. connect still completes from the backlog, so only
    // the client's own time-out ends the state() call.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof sa;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &length);

    // A time-out of 200 keeps this test short.
    vd::ControlClient client(200);
    ASSERT_TRUE(client.connect(ntohs(sa.sin_port))) << "the kernel completes it from the backlog";
    EXPECT_FALSE(client.state());
    // The error names the missing answer, and the client drops the connection.
    EXPECT_NE(client.lastError().find("no answer"), std::string::npos) << client.lastError();
    EXPECT_FALSE(client.isConnected());
    ::close(listener);
}

TEST(ControlProtocol, StateLineReadsBackAndRejectsDamage)
{
    // Every field is set at an extreme: the largest port and uint64 seed, a frame count above
    // 2^31, a stall of kMaxStallMs, an expose period of -32768 and an option of 0xFF. This makes
    // the line as wide as it can get.
    vd::DetectorState s;
    s.port = 65535;
    s.seed = 18446744073709551615u;
    s.consoleConnected = true;
    s.framesSent = 4000000000u;
    s.scene = vd::Scene::EmptyBeam;
    s.doseRate = 999.000001;
    s.fault = vd::Fault::Stall;
    s.stallMs = vd::kMaxStallMs;
    s.exposePeriodMs = -32768;
    s.option = 0xFF;
    s.patternMode = true;
    s.paceGbit = true;
    const std::string line = vd::formatState(s);
    // With the three bytes of "ok " in front, even the widest state line must fit in
    // kMaxLineBytes.
    EXPECT_LE(line.size() + 3, vd::kMaxLineBytes) << "\"ok \" and the widest state fit a line";
    auto back = vd::parseState(line);
    ASSERT_TRUE(back) << line;
    // Formatting the parsed state must give the same text again, so the round trip loses nothing;
    // the dose rate 999.000001 keeps all six places.
    EXPECT_EQ(vd::formatState(*back), line);
    EXPECT_EQ(back->doseRate, s.doseRate);
    EXPECT_EQ(back->exposePeriodMs, -32768);

    // An unknown key after the known ones is ignored.
    EXPECT_TRUE(vd::parseState(line + " later-key=7")) << "unknown keys are skipped";
    struct Row {
        const char* name;
        std::string from, to;
    };
    // Each row changes one piece of the good line, and every changed line must be refused.
    // Replacing "console=1 " with nothing removes that key together with its trailing space.
    const Row damaged[] = {
        {"a key missing", "console=1 ", ""},
        {"a word that is no scene", "scene=empty", "scene=water"},
        {"an option of nine bits", "option=0xFF", "option=0x1FF"},
        {"a port out of range", "port=65535", "port=65536"},
        {"a pair without =", "pace-gbit=1", "pace-gbit"},
    };
    for (const Row& row : damaged) {
        std::string text = line;
        // The text to replace must be found; otherwise the row would test nothing.
        const auto at = text.find(row.from);
        ASSERT_NE(at, std::string::npos) << row.name;
        text.replace(at, row.from.size(), row.to);
        EXPECT_FALSE(vd::parseState(text)) << row.name << ": " << text;
    }
}

} // namespace
