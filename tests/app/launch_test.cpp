// Launch options, and the console started as a program.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/admin_credential.h"
#include "app/launch_options.h"
#include "app/virtual_detector_child.h"
#include "platform/paths.h"
#include "resources/admin_default.h"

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

// Runs the console with `input` on its standard input and no display at all:
// whatever it does must not need one.
ConsoleRun runConsoleWithoutDisplay(const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VELA_BINARY), arguments);
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(20000));
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

TEST(LaunchConsole, SetAdminPasswordTakesALineFromStandardInput)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString driveC = root.filePath("drive_c");
    paths::setDriveCFolder(driveC.toStdString());
    const std::string file = paths::toHostPath(kAdminCredentialPath).string();
    auto stored = [&] {
        std::string whyNot;
        std::optional<AdminCredential> credential = AdminCredential::read(whyNot);
        EXPECT_TRUE(credential) << whyNot;
        return credential.value_or(AdminCredential{});
    };

    ConsoleRun run =
        runConsoleWithoutDisplay({"--drive-c", driveC, "--set-admin-password"}, "N3w pass\n");
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(stored().matches("admin", "N3w pass"));
    EXPECT_FALSE(stored().isOldEntry());
    struct stat st = {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // The ID of the file stays; only the password changes.
    std::ofstream(file, std::ios::trunc)
        << "[Login]\nID=chief\nSalt=s\nPasswordSha256=" << std::string(64, '0') << "\n";
    run =
        runConsoleWithoutDisplay({"--drive-c=" + driveC, "--set-admin-password"}, "other one\r\n");
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(stored().matches("chief", "other one"));

    const std::pair<QByteArray, const char*> refused[] = {
        {"", "no password on standard input"},
        {"\n", "the password is empty"},
        {QByteArray(2000, 'x') + "\n", "longer than 1024 bytes"},
    };
    for (const auto& [input, reason] : refused) {
        SCOPED_TRACE(reason);
        run = runConsoleWithoutDisplay({"--drive-c", driveC, "--set-admin-password"}, input);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains(reason)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("nothing was changed")) << run.err.toStdString();
        EXPECT_TRUE(stored().matches("chief", "other one"));
    }
}

TEST(LaunchConsole, TheFirstStartWritesTheDefaultCredential)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::string file = root.filePath("drive_c/DR_DATA/admin.ini").toStdString();
    QProcess console;
    console.start(QStringLiteral(VELA_BINARY),
                  {"--drive-c", root.filePath("drive_c"), "--detector", "127.0.0.1:9", "-platform",
                   "offscreen"});
    // The console runs until it is closed; the file is written before its window opens.
    for (int waited = 0; waited < 200 && !QFile::exists(QString::fromStdString(file)); ++waited)
        console.waitForFinished(50);
    console.kill();
    console.waitForFinished(5000);
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, adminDefaultIni());
    struct stat st = {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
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
