// The virtual detector's own side: requests answered by a raw client, any
// garbage survived, the control commands, and the program's life cycle.
#include "control_channel.h"
#include "detector_server.h"
#include "register_codecs.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using namespace zelvar::wire;
using Bytes = std::vector<std::uint8_t>;

int connectLoopback(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(std::uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A console that speaks raw bytes.
class RawClient {
public:
    explicit RawClient(int port) : m_fd(connectLoopback(port)) { }
    ~RawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    void send(const Bytes& bytes) { ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Reads one message; nothing when the detector closed the link or stayed silent for 5 s.
    std::optional<Bytes> receive()
    {
        Bytes head(kHeaderBytes);
        if (!readExact(head.data(), head.size()))
            return std::nullopt;
        Header h = parseHeader(head.data());
        if (!headerValid(h, false))
            return std::nullopt;
        Bytes message = head;
        message.resize(kHeaderBytes + h.length);
        if (!readExact(message.data() + kHeaderBytes, h.length))
            return std::nullopt;
        return message;
    }
    bool closedByPeer()
    {
        std::uint8_t byte;
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, 5000) == 1 && ::recv(m_fd, &byte, 1, 0) <= 0;
    }

private:
    bool readExact(std::uint8_t* to, std::size_t n)
    {
        while (n > 0) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1)
                return false;
            ssize_t got = ::recv(m_fd, to, n, 0);
            if (got <= 0)
                return false;
            to += got;
            n -= std::size_t(got);
        }
        return true;
    }
    int m_fd;
};

std::uint32_t typeOf(const Bytes& m)
{
    return getU32(m.data() + 4);
}
std::int32_t wordOf(const Bytes& m, std::size_t i)
{
    return getI32(m.data() + kHeaderBytes + 4 * i);
}

class DetectorServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_detector.start()); }
    void waitUntilFree()
    {
        for (int i = 0; i < 500 && m_detector.consoleConnected(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    vd::VirtualDetector m_detector;
};

TEST_F(DetectorServerTest, AnswersEveryRequestAndChecksItsFields)
{
    RawClient c(m_detector.port());
    ASSERT_TRUE(c.ok());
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
        if (row.answerType == kAck)
            EXPECT_EQ(wordOf(*answer, 1), row.result) << row.name;
        else
            EXPECT_EQ(wordOf(*answer, 8), 0x40) << "the refused options were not stored";
    }
    EXPECT_EQ(m_detector.registers().network.port, 7001);
    EXPECT_EQ(m_detector.registers().readyCommand, 0xA0000000u);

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

    for (const Bytes& afterConnect : {garbage, badMagic, requestFirst, wrongDirection}) {
        RawClient c(m_detector.port());
        c.send(afterConnect);
        EXPECT_TRUE(c.closedByPeer());
        waitUntilFree();
    }
    for (const Bytes& afterGreeting : {badMagic, hugeLength, wrongDirection, hello}) {
        RawClient c(m_detector.port());
        c.send(hello);
        ASSERT_TRUE(c.receive());
        c.send(afterGreeting);
        EXPECT_TRUE(c.closedByPeer());
        waitUntilFree();
    }
    {
        RawClient c(m_detector.port()); // leaves halfway through a header
        c.send(Bytes(hello.begin(), hello.begin() + 5));
    }
    waitUntilFree();

    RawClient good(m_detector.port());
    good.send(hello);
    auto answer = good.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(wordOf(*answer, 0), kHelloAccepted) << "still serving after all that";
}

TEST(DetectorServer, RefusesAddressesItMustNotListenOn)
{
    for (const char* address : {"10.1.2.3", "0.0.0.0", "localhost", ""}) {
        vd::ServerOptions options;
        options.address = address;
        vd::VirtualDetector detector(options);
        std::string error;
        EXPECT_FALSE(detector.start(&error)) << address;
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(DetectorServerTest, ControlCommands)
{
    struct Row {
        const char* command;
        const char* answerStart;
    };
    const Row rows[] = {
        {"scene empty", "ok"},
        {"scene phantom", "ok"},
        {"scene water", "error:"},
        {"dose-rate 2.5", "ok"},
        {"dose-rate -1", "error:"},
        {"dose-rate x", "error:"},
        {"fault drop-mid-frame", "ok"},
        {"fault fail-transfer", "ok"},
        {"fault malformed", "ok"},
        {"fault stall 250", "ok"},
        {"fault stall", "ok"},
        {"fault stall -3", "error:"},
        {"fault none", "ok"},
        {"fault melt", "error:"},
        {"fault none 3", "error:"},
        {"drop", "ok"},
        {"state", "ok port="},
        {"help", "ok commands"},
        {"", "error:"},
        {"expose", "error:"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(vd::executeControlCommand(m_detector, row.command).rfind(row.answerStart, 0), 0u)
            << row.command;

    vd::executeControlCommand(m_detector, "scene empty");
    vd::executeControlCommand(m_detector, "dose-rate 1.5");
    vd::executeControlCommand(m_detector, "fault stall 40");
    std::string state = vd::executeControlCommand(m_detector, "state");
    EXPECT_NE(state.find("scene=empty"), std::string::npos) << state;
    EXPECT_NE(state.find("dose-rate=1.5"), std::string::npos) << state;
    EXPECT_NE(state.find("fault=stall stall-ms=40"), std::string::npos) << state;
    EXPECT_NE(state.find("expper=2500"), std::string::npos) << state;

    // The same over the loopback control channel, a line at a time.
    vd::ControlServer control(m_detector);
    ASSERT_TRUE(control.start("127.0.0.1", 0));
    int fd = connectLoopback(control.port());
    ASSERT_GE(fd, 0);
    const std::string lines = "scene phantom\r\nstate\n";
    ::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[512];
    while (std::count(answer.begin(), answer.end(), '\n') < 2) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        answer.append(buffer, std::size_t(n));
    }
    ::close(fd);
    EXPECT_EQ(answer.rfind("ok\nok port=", 0), 0u) << answer;
    EXPECT_NE(answer.find("scene=phantom"), std::string::npos);
    EXPECT_FALSE(vd::ControlServer(m_detector).start("10.0.0.1", 0)) << "loopback only";
}

// The program the console starts as a child: quiet, and gone on SIGTERM.
TEST(VirtualDetectorProgram, ListensAndEndsCleanlyOnSigterm)
{
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t length = sizeof sa;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&sa), &length);
    const int port = ntohs(sa.sin_port);
    ::close(probe);

    auto run = [](std::vector<std::string> args, pid_t& pid) {
        std::vector<char*> argv;
        static std::string program = VIRTUAL_DETECTOR_PATH;
        argv.push_back(program.data());
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        return ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
    };
    auto exitCode = [](pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    pid_t pid = 0;
    ASSERT_TRUE(run({"--listen", "127.0.0.1:" + std::to_string(port), "--seed", "3"}, pid));
    int fd = -1;
    for (int i = 0; i < 500 && fd < 0; ++i) {
        fd = connectLoopback(port);
        if (fd < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(fd, 0) << "the program listens where it was told";
    if (fd >= 0)
        ::close(fd);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(exitCode(pid), 0);

    ASSERT_TRUE(run({"--listen", "10.0.0.1:7000"}, pid));
    EXPECT_EQ(exitCode(pid), 1) << "non-loopback without --allow-remote";
    ASSERT_TRUE(run({"--seed"}, pid));
    EXPECT_EQ(exitCode(pid), 2);
    ASSERT_TRUE(run({"--listen", "127.0.0.1"}, pid));
    EXPECT_EQ(exitCode(pid), 2);
}

} // namespace
