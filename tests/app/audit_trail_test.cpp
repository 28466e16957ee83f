// The console's audit trail over a session: started, a failed and a good
// administrator login, Save Value as the administrator, back to the user
// mode (a logout), QUIT; each line by the right role, the chain whole, the
// folder and files owner-only.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/admin_credential.h"
#include "audit/audit_chain.h"
#include "resources/login_ids.h"
#include "resources/main_window_ids.h"
#include "tests/support/main_window_fixture.h"

namespace {

// Holds one raw log line. `has()` looks for `"field":"value"` with the quotes, so it matches a
// whole JSON value, at any position in the line.
struct Line {
    std::string text;
    bool has(const std::string& field, const std::string& value) const
    {
        return text.find("\"" + field + "\":\"" + value + "\"") != std::string::npos;
    }
};

// A missing or unreadable log yields no lines.
std::vector<Line> linesOf(const std::string& path)
{
    std::ifstream in(path);
    std::vector<Line> lines;
    for (std::string text; std::getline(in, text);)
        lines.push_back({text});
    return lines;
}

// `stat` follows symbolic links; the mask keeps the permission and special bits.
mode_t modeOf(const std::string& path)
{
    struct stat status { };
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(AuditTrail, SessionRecordsWhoDidWhat)
{
    MainWindowFixture::Options options;
    options.beforeStart = [](MainWindowFixture&) { (void)AdminCredential::createAtFirstStart(); };
    MainWindowFixture f(options);
    // The same login dialog is reused; each attempt resets its result, creates and shows it, then
    // fills in the ID and password and presses Login.
    CLOGIN& login = f.window().loginDialog();
    const auto logIn = [&login](const char* id, const char* password) {
        login.setResult(0);
        login.Create(nullptr);
        login.show();
        login.SetDlgItemText(login_ids::kIdID, id);
        login.SetDlgItemText(login_ids::kIdPW, password);
        login.SendCommand(login_ids::kIdLogin);
    };
    logIn("admin", "wrong");
    logIn("admin", "tobrun");
    // The save answer is queued so Save Value's file dialog returns this path without a person.
    const QString parameters = f.hostPath("C:\\saved.ini");
    f.files().queueSaveAnswer(parameters);
    f.window().SendCommand(main_window_ids::kIdSaveValue);
    // Choosing user mode and pressing Login ends the administrator session; this is the expected
    // logout line.
    login.SendCommand(login_ids::kIdUserMode);
    login.SendCommand(login_ids::kIdLogin);
    f.window().SendCommand(main_window_ids::kIdQuit);

    const std::string folder = f.hostPath("C:\\DR_DATA\\Audit").toStdString();
    const std::string log = folder + "/audit.log";
    const std::vector<Line> lines = linesOf(log);
    struct Expected {
        const char* event;
        const char* role;
        const char* outcome;
    };
    // The expected events, in order. Start and stop run under the operator role, and so does the
    // failed login, made before anyone was logged in. The settings save and the logout run as the
    // administrator.
    const std::vector<Expected> expected = {
        {"console.started", "operator", "success"}, {"login", "operator", "failure"},
        {"login", "administrator", "success"},      {"settings.saved", "administrator", "success"},
        {"logout", "administrator", "success"},     {"console.stopped", "operator", "success"},
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].text);
        EXPECT_TRUE(lines[i].has("event", expected[i].event));
        EXPECT_TRUE(lines[i].has("role", expected[i].role));
        // The `user` field carries the role name, the same value as `role`.
        EXPECT_TRUE(lines[i].has("user", expected[i].role));
        EXPECT_TRUE(lines[i].has("outcome", expected[i].outcome));
    }
    // The failed login's object is the typed ID, and the save's object is the chosen file.
    EXPECT_TRUE(lines[1].has("object", "admin"));
    EXPECT_TRUE(lines[3].has("object", parameters.toStdString()));
    // Nothing of the password, right or wrong, is kept.
    for (const Line& line : lines)
        EXPECT_EQ(line.text.find("tobrun"), std::string::npos);
    // `whole` is false when the chain is broken, with the reason for the failure.
    const audit::Verification verified = audit::verifyLog(log);
    EXPECT_TRUE(verified.whole) << verified.reason;
    // The audit folder and the data folder above it are owner-only (0700), and the log is 0600.
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(f.hostPath("C:\\DR_DATA").toStdString()), 0700u);
    EXPECT_EQ(modeOf(log), 0600u);
}

// A service manager's stop: SIGTERM ends the console as QUIT does, with
// "console.stopped" as the log's last line and status 0.
TEST(AuditTrail, SigtermIsAnAuditedStop)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::string log = root.filePath("drive_c/DR_DATA/Audit/audit.log").toStdString();
    QProcess console;
    // Runs the real console binary on its own drive C, with the detector at loopback port 9 and
    // the offscreen platform.
    console.start(QStringLiteral(VELA_BINARY),
                  {"--drive-c", root.filePath("drive_c"), "--detector", "127.0.0.1:9", "-platform",
                   "offscreen"});
    const auto started = [&log] {
        const std::vector<Line> lines = linesOf(log);
        return !lines.empty() && lines.back().has("event", "console.started");
    };
    // Polls the log up to 400 times at 50 ms, about 20 s, until `console.started` is the last
    // line; `waitForFinished` returns early if the process ends.
    for (int waited = 0; waited < 400 && !started(); ++waited)
        console.waitForFinished(50);
    ASSERT_TRUE(started());
    ASSERT_EQ(::kill(pid_t(console.processId()), SIGTERM), 0);
    ASSERT_TRUE(console.waitForFinished(20000));
    EXPECT_EQ(console.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(console.exitCode(), 0);
    const std::vector<Line> lines = linesOf(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().has("event", "console.stopped")) << lines.back().text;
    EXPECT_TRUE(audit::verifyLog(log).whole) << audit::verifyLog(log).reason;
}

TEST(AuditTrail, PasswordSetFromTheCommandLineIsRecorded)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QProcess console;
    // The new password is read from standard input; closing the write channel ends that input.
    console.start(QStringLiteral(VELA_BINARY),
                  {"--drive-c", root.filePath("drive_c"), "--set-admin-password"});
    console.write("N3w pass\n");
    console.closeWriteChannel();
    ASSERT_TRUE(console.waitForFinished(20000));
    ASSERT_EQ(console.exitCode(), 0) << console.readAllStandardError().toStdString();
    const std::string log = root.filePath("drive_c/DR_DATA/Audit/audit.log").toStdString();
    const std::vector<Line> lines = linesOf(log);
    // Exactly one line: this run records only the password change, with no start or stop lines.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].has("event", "password.changed"));
    EXPECT_TRUE(lines[0].has("role", "administrator"));
    EXPECT_TRUE(lines[0].has("object", "admin"));
    EXPECT_EQ(lines[0].text.find("N3w"), std::string::npos);
    EXPECT_TRUE(audit::verifyLog(log).whole);
}

// "vela --user ..." records each account change, refused ones too, and never
// the secret.
TEST(AuditTrail, AccountChangesFromTheCommandLineAreRecorded)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Each call starts a new process on the same drive C, so the log collects all three runs. It
    // returns the exit code.
    const auto run = [&root](const QStringList& arguments, const char* input) {
        QProcess console;
        console.start(QStringLiteral(VELA_BINARY),
                      QStringList{"--drive-c", root.filePath("drive_c")} + arguments);
        console.write(input);
        console.closeWriteChannel();
        EXPECT_TRUE(console.waitForFinished(20000));
        return console.exitCode();
    };
    EXPECT_EQ(run({"--user", "add", "rad1", "--role", "radiographer"}, "S3cret pass\n"), 0);
    EXPECT_EQ(run({"--user", "disable", "rad1"}, ""), 0);
    // Disabling an unknown account exits with 1, and the attempt is still recorded as a failure.
    EXPECT_EQ(run({"--user", "disable", "nobody"}, ""), 1);
    const std::string log = root.filePath("drive_c/DR_DATA/Audit/audit.log").toStdString();
    const std::vector<Line> lines = linesOf(log);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].has("event", "account.added") && lines[0].has("object", "rad1")
                && lines[0].has("outcome", "success"));
    EXPECT_TRUE(lines[1].has("event", "account.disabled") && lines[1].has("outcome", "success"));
    EXPECT_TRUE(lines[2].has("event", "account.disabled") && lines[2].has("object", "nobody")
                && lines[2].has("outcome", "failure"));
    for (const Line& line : lines)
        EXPECT_EQ(line.text.find("S3cret"), std::string::npos);
    EXPECT_TRUE(audit::verifyLog(log).whole);
}

// Security.ini names a syslog receiver (one of the test's own on loopback):
// the console's lines go there as they are written.
TEST(AuditTrail, ASyslogReceiverNamedInSecurityIniGetsTheConsolesLines)
{
    // The address is zeroed apart from its family and host, so `bind` takes port 0 and the system
    // picks a free port. `getsockname` then reads that port back.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    const int port = ntohs(address.sin_port);

    // `received` is shared with the receiver thread and guarded by `mutex`; each chunk appended
    // wakes the waiting test.
    std::mutex mutex;
    std::condition_variable arrived;
    std::string received;
    std::thread receiver([&] {
        // Accepts one connection and appends what arrives until the peer closes it or `recv`
        // fails.
        const int connection = ::accept(listener, nullptr, nullptr);
        char chunk[4096];
        for (ssize_t got;
             connection >= 0 && (got = ::recv(connection, chunk, sizeof chunk, 0)) > 0;) {
            std::lock_guard lock(mutex);
            received.append(chunk, std::size_t(got));
            arrived.notify_all();
        }
        if (connection >= 0)
            ::close(connection);
    });

    {
        MainWindowFixture::Options options;
        // Writes Security.ini before the console starts, so it names the receiver from the first
        // line on.
        options.beforeStart = [port](MainWindowFixture& f) {
            std::filesystem::create_directories(f.driveC() / "DR_DATA");
            std::ofstream(f.driveC() / "DR_DATA" / "Security.ini")
                << "[Security]\nAuditSyslogHost=127.0.0.1\nAuditSyslogPort=" << port << "\n";
        };
        MainWindowFixture f(options);
        std::unique_lock lock(mutex);
        // Waits up to 10 s for the start line to arrive over the connection.
        EXPECT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] {
            return received.find("\"event\":\"console.started\"") != std::string::npos;
        })) << received;
        EXPECT_NE(received.find(" zelvar-master "), std::string::npos) << received;
        EXPECT_TRUE(f.logTexts().contains(
            QStringLiteral("Audit log forwarded to the syslog receiver 127.0.0.1:%1").arg(port)));
    } // the console ends, and with it the connection
    ::shutdown(listener, SHUT_RDWR);
    receiver.join();
    ::close(listener);
}

} // namespace
