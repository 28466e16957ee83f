// Launch options, and the console started as a program.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/launch_options.h"
#include "app/virtual_detector_child.h"

namespace {

// One TCP connection attempt to 127.0.0.1:port, closed at once.
class LoopbackProbe {
public:
    explicit LoopbackProbe(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(port));
        m_bConnected = m_fd >= 0
            && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~LoopbackProbe()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool connected() const { return m_bConnected; }

private:
    int m_fd = -1;
    bool m_bConnected = false;
};

} // namespace

namespace {

TEST(LaunchOptions, ParsesWhatTheConsoleAccepts)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool ok;
        std::optional<std::string> driveC;
        std::optional<std::string> address;
        std::optional<int> port;
        bool virtualDetector;
        bool help;
    };
    const Case cases[] = {
        {"nothing", {}, true, {}, {}, {}, false, false},
        {"drive folder", {"--drive-c", "/tmp/c"}, true, "/tmp/c", {}, {}, false, false},
        {"drive folder with =", {"--drive-c=/tmp/c"}, true, "/tmp/c", {}, {}, false, false},
        {"detector with port",
         {"--detector", "127.0.0.1:7001"},
         true,
         {},
         "127.0.0.1",
         7001,
         false,
         false},
        {"detector without port", {"--detector=10.0.0.2"}, true, {}, "10.0.0.2", {}, false, false},
        {"localhost", {"--detector", "localhost:7000"}, true, {}, "127.0.0.1", 7000, false, false},
        {"virtual detector", {"--virtual-detector"}, true, {}, {}, {}, true, false},
        {"help", {"--help"}, true, {}, {}, {}, false, true},
        {"unknown option", {"--fast"}, false, {}, {}, {}, false, false},
        {"stray word", {"extra"}, false, {}, {}, {}, false, false},
        {"drive folder missing", {"--drive-c"}, false, {}, {}, {}, false, false},
        {"bad address", {"--detector", "300.1.1.1"}, false, {}, {}, {}, false, false},
        {"host name", {"--detector", "detector.lan"}, false, {}, {}, {}, false, false},
        {"bad port", {"--detector", "127.0.0.1:0"}, false, {}, {}, {}, false, false},
        {"port not a number", {"--detector", "127.0.0.1:70x"}, false, {}, {}, {}, false, false},
        {"both detectors",
         {"--virtual-detector", "--detector", "127.0.0.1"},
         false,
         {},
         {},
         {},
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchParse parse = parseLaunchOptions(c.arguments);
        EXPECT_EQ(parse.error.empty(), c.ok) << parse.error;
        if (!c.ok)
            continue;
        EXPECT_EQ(parse.options.driveC, c.driveC);
        EXPECT_EQ(parse.options.detectorAddress, c.address);
        EXPECT_EQ(parse.options.detectorPort, c.port);
        EXPECT_EQ(parse.options.virtualDetector, c.virtualDetector);
        EXPECT_EQ(parse.options.help, c.help);
    }
}

struct ConsoleRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ConsoleRun runConsole(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(VELA_BINARY), arguments);
    EXPECT_TRUE(process.waitForFinished(20000));
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

TEST(LaunchConsole, UnknownOptionGivesUsageAndStatusTwo)
{
    ConsoleRun run = runConsole({"--no-such-option"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("unknown option \"--no-such-option\"")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Usage: vela")) << run.err.toStdString();
}

TEST(LaunchConsole, HelpPrintsUsage)
{
    ConsoleRun run = runConsole({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.contains("--drive-c DIR"));
    EXPECT_TRUE(run.out.contains("--virtual-detector"));
}

TEST(LaunchConsole, ADriveFolderThatCannotBeCreatedIsReportedClearly)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString blocker = root.filePath("file");
    std::ofstream(blocker.toStdString()) << "not a folder";
    ConsoleRun run = runConsole({"--drive-c", blocker + "/drive_c", "-platform", "offscreen"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("cannot create the drive C folder")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(blocker)) << run.err.toStdString();
}

} // namespace

namespace {

bool acceptsOnLoopback(int port)
{
    LoopbackProbe probe(port);
    return probe.connected();
}

TEST(LaunchVirtualDetector, RunsOnAFreeLoopbackPortAndEndsWithItsOwner)
{
    int port = 0;
    {
        VirtualDetectorChild child;
        QString error;
        ASSERT_TRUE(child.start(QStringLiteral(VIRTUAL_DETECTOR_BINARY), error))
            << error.toStdString();
        port = child.port();
        EXPECT_GT(port, 0);
        EXPECT_TRUE(acceptsOnLoopback(port));
    }
    EXPECT_FALSE(acceptsOnLoopback(port));
}

TEST(LaunchVirtualDetector, AMissingProgramIsReportedClearly)
{
    VirtualDetectorChild child;
    QString error;
    EXPECT_FALSE(child.start(QStringLiteral("/nonexistent/virtual-detector"), error));
    EXPECT_TRUE(error.contains("cannot find the virtual detector program")) << error.toStdString();
}

} // namespace
