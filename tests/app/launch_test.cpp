// Launch options, and the console started as a program.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/admin_credential.h"
#include "app/build_info.h"
#include "app/launch_options.h"
#include "app/operator_accounts.h"
#include "app/vela_app.h"
#include "app/virtual_detector_child.h"
#include "app/virtual_generator.h"
#include "control_client.h"
#include "detector/zelvar_module_adapter.h"
#include "platform/paths.h"
#include "resources/admin_default.h"
#include "resources/setting_ids.h"
#include "tests/detector/link_test_support.h"
#include "xray_generator/generator_window.h"

namespace {

// One TCP connection attempt to 127.0.0.1:port, closed at once.
class LoopbackProbe {
public:
    // Opens a TCP socket and tries a blocking connect to the loopback address at once; the port is
    // cast to 16 bits, so only values from 1 to 65535 name a real port. A failed socket leaves
    // m_fd at -1 and the probe unconnected.
    explicit LoopbackProbe(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(port));
        // The && skips connect when socket() failed, so a negative descriptor is never used;
        // connected is true only when the connect call itself returned 0, that is when something
        // was listening and accepted.
        m_bConnected = m_fd >= 0
            && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // Closes the socket only if one was opened, so the connection lasts exactly as long as the
    // probe object and a failed probe closes nothing.
    ~LoopbackProbe()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool connected() const { return m_bConnected; }

private:
    // -1 is the "no socket" mark that the destructor checks before closing.
    int m_fd = -1;
    bool m_bConnected = false;
};

} // namespace

namespace {

// Each row gives the words after the program name and what the parse must yield; the option fields
// are checked only for rows expected to succeed.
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
        // SCOPED_TRACE adds the row's name to any failure inside this iteration, so a failing row
        // can be told apart from the others.
        SCOPED_TRACE(c.name);
        LaunchParse parse = parseLaunchOptions(c.arguments);
        // Success is judged only by an empty error string; on a mismatch the error text is printed
        // to show why the parse failed.
        EXPECT_EQ(parse.error.empty(), c.ok) << parse.error;
        // A refused parse says nothing about its options, so they are not compared.
        if (!c.ok)
            continue;
        EXPECT_EQ(parse.options.driveC, c.driveC);
        EXPECT_EQ(parse.options.detectorAddress, c.address);
        EXPECT_EQ(parse.options.detectorPort, c.port);
        EXPECT_EQ(parse.options.virtualDetector, c.virtualDetector);
        EXPECT_EQ(parse.options.help, c.help);
    }
}

// exitCode starts at -1 so a run that never filled it is not taken for a success.
struct ConsoleRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the console binary named by VELA_BINARY and waits up to 20 s; a timeout is recorded as a
// test failure, but the exit code and both output streams are still returned so the caller's
// checks report what was seen.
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
    // A usage error must exit with status 2, name the bad option in quotes on standard error and
    // print the usage text there too.
    ConsoleRun run = runConsole({"--no-such-option"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("unknown option \"--no-such-option\"")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Usage: vela")) << run.err.toStdString();
}

TEST(LaunchConsole, HelpPrintsUsage)
{
    // --help prints to standard output, not standard error, and exits with 0.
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
    // The three variables are removed from a copy of the test's environment, so the child can
    // reach neither an X nor a Wayland display and gets no platform forced on it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VELA_BINARY), arguments);
    // The whole input is written before waiting, and closing the write channel gives the child
    // end-of-file after it; with an empty input the child sees end-of-file at once.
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
    // The test process points its own path helpers at the same folder passed to the child, so the
    // file it reads and checks is the one the child wrote.
    paths::setDriveCFolder(driveC.toStdString());
    const std::string file = paths::toHostPath(kAdminCredentialPath).string();
    // Reads the stored credential as the test sees it; a read failure is recorded and a
    // default-built credential is returned, so the next matches() check fails instead of the test
    // crashing.
    auto stored = [&] {
        std::string whyNot;
        std::optional<AdminCredential> credential = AdminCredential::read(whyNot);
        EXPECT_TRUE(credential) << whyNot;
        return credential.value_or(AdminCredential{});
    };

    ConsoleRun run =
        runConsoleWithoutDisplay({"--drive-c", driveC, "--set-admin-password"}, "N3w pass\n");
    // ASSERT stops the test here, since every later check needs the password to have been stored.
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(stored().matches("admin", "N3w pass"));
    EXPECT_FALSE(stored().isOldEntry());
    struct stat st = {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask 07777 keeps the permission bits along with setuid, setgid and sticky, so 0600 means
    // owner read and write and nothing else.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // The ID of the file stays; only the password changes.
    std::ofstream(file, std::ios::trunc)
        << "[Login]\nID=chief\nSalt=s\nPasswordSha256=" << std::string(64, '0') << "\n";
    // The file was just rewritten with the ID "chief"; this run uses the "--drive-c=" form and
    // ends the line with CR LF, and the check below shows the CR is not taken as part of the
    // password.
    run =
        runConsoleWithoutDisplay({"--drive-c=" + driveC, "--set-admin-password"}, "other one\r\n");
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(stored().matches("chief", "other one"));

    // Each pair holds an input and a phrase that the refusal must contain; the last three are byte
    // sequences that break UTF-8 in different ways.
    const std::pair<QByteArray, const char*> refused[] = {
        {"", "no password on standard input"},
        {"\n", "the password is empty"},
        {QByteArray(2000, 'x') + "\n", "longer than 1024 bytes"},
        {"caf\xe9\n", "not valid UTF-8"},       // Latin-1, not UTF-8
        {"ab\xc3\n", "not valid UTF-8"},        // a sequence cut short
        {"\xed\xa0\x80x\n", "not valid UTF-8"}, // an encoded surrogate
    };
    // After each refusal the exit status must be 1, the reason and "nothing was changed" must both
    // appear, and the stored login must still be chief with the last good password.
    for (const auto& [input, reason] : refused) {
        SCOPED_TRACE(reason);
        run = runConsoleWithoutDisplay({"--drive-c", driveC, "--set-admin-password"}, input);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains(reason)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("nothing was changed")) << run.err.toStdString();
        EXPECT_TRUE(stored().matches("chief", "other one"));
    }
}

TEST(LaunchOptions, UserTakesAnActionANameAndForAddARole)
{
    // With --user add, the name comes right after the action and the role from --role; "service"
    // becomes OperatorRole::Service.
    LaunchParse parse = parseLaunchOptions({"--user", "add", "alice", "--role", "service"});
    ASSERT_TRUE(parse.error.empty()) << parse.error;
    ASSERT_TRUE(parse.options.user);
    EXPECT_EQ(parse.options.user->action, UserCommand::Action::Add);
    EXPECT_EQ(parse.options.user->name, "alice");
    EXPECT_EQ(parse.options.user->role, OperatorRole::Service);
    // --drive-c may come first and --user takes the "=" form; passwd needs no role.
    parse = parseLaunchOptions({"--drive-c", "/tmp/c", "--user=passwd", "bob"});
    ASSERT_TRUE(parse.error.empty()) << parse.error;
    EXPECT_EQ(parse.options.user->action, UserCommand::Action::Passwd);
    EXPECT_EQ(parse.options.user->name, "bob");

    // Each row pairs refused arguments with a phrase of the error; --role is refused for any
    // action but add, and an unknown action or role is refused with the list of accepted words.
    const std::pair<std::vector<std::string>, const char*> refused[] = {
        {{"--user", "add", "alice"}, "needs --role"},
        {{"--user", "add", "alice", "--role", "root"}, "--role needs"},
        {{"--user", "disable", "alice", "--role", "service"}, "only for --user add"},
        {{"--role", "service"}, "only for --user add"},
        {{"--user", "remove", "alice"}, "add, disable, enable or passwd"},
        {{"--user", "disable"}, "needs an account name"},
        {{"--user", "disable", "--drive-c", "/tmp"}, "needs an account name"},
        {{"--user", "enable", "alice", "--virtual-detector"}, "only manages the accounts"},
    };
    for (const auto& [arguments, reason] : refused) {
        SCOPED_TRACE(reason);
        parse = parseLaunchOptions(arguments);
        // Only a substring is checked, so the exact wording around the reason may change without
        // breaking this test.
        EXPECT_NE(parse.error.find(reason), std::string::npos) << parse.error;
    }
}

TEST(LaunchConsole, UserCommandsManageTheAccountsFileOwnerOnly)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString driveC = root.filePath("drive_c");
    paths::setDriveCFolder(driveC.toStdString());
    // The accounts file path is resolved after setDriveCFolder, so it names the file the child
    // writes under the same folder.
    const std::string file = paths::toHostPath(kOperatorAccountsPath).string();
    // Every call passes the same drive folder and "--user" ahead of its own words; with no input
    // given, the child sees end-of-file at once.
    const auto user = [&](const QStringList& arguments, const QByteArray& input = {}) {
        return runConsoleWithoutDisplay(QStringList{"--drive-c", driveC, "--user"} + arguments,
                                        input);
    };
    // A failed read is recorded and yields empty accounts, so the logIn checks that follow fail
    // rather than crash.
    const auto accounts = [] {
        OperatorAccounts::Read read = OperatorAccounts::read();
        EXPECT_TRUE(read.accounts) << read.whyNot;
        return read.accounts.value_or(OperatorAccounts());
    };

    // add reads the new account's password as one line from standard input; the file it creates
    // must be owner-only, like the admin file.
    ConsoleRun run = user({"add", "alice", "--role", "radiographer"}, "first pass\n");
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(accounts().logIn("alice", "first pass"));
    struct stat st = {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    run = user({"add", "bob", "--role", "service"}, "bob's pass\n");
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // passwd replaces the password: the old one stops working and the new one works.
    run = user({"passwd", "alice"}, "second pass\n");
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(accounts().logIn("alice", "first pass"));
    EXPECT_TRUE(accounts().logIn("alice", "second pass"));
    // disable keeps the password but blocks login until enable; bob's account is untouched and
    // keeps its role.
    run = user({"disable", "alice"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(accounts().logIn("alice", "second pass"));
    EXPECT_EQ(accounts().logIn("bob", "bob's pass")->role, OperatorRole::Service);
    run = user({"enable", "alice"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(accounts().logIn("alice", "second pass"));

    // Refusals change nothing and say why; a usage error is status 2.
    const std::string before = [&] {
        // The file's exact bytes are captured so the refusals below can be shown to leave it
        // unchanged.
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    struct Case {
        QStringList arguments;
        QByteArray input;
        int status;
        const char* reason;
    };
    // "ALICE" clashing with "alice" shows that names are compared without regard to case; the last
    // row is a usage error, so its status is 2 even though input was given.
    const Case refused[] = {
        {{"add", "ALICE", "--role", "service"}, "x\n", 1, "exists already"},
        {{"add", "carol", "--role", "service"}, "\n", 1, "the password is empty"},
        {{"add", "carol", "--role", "service"}, "caf\xe9\n", 1, "not valid UTF-8"},
        {{"add", "ca rol", "--role", "service"}, "x\n", 1, "not an account name"},
        {{"passwd", "carol"}, "x\n", 1, "no account \"carol\""},
        {{"disable", "carol"}, {}, 1, "no account \"carol\""},
        {{"add", "carol"}, "x\n", 2, "needs --role"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.reason);
        run = user(c.arguments, c.input);
        EXPECT_EQ(run.exitCode, c.status);
        EXPECT_TRUE(run.err.contains(c.reason)) << run.err.toStdString();
    }
    // Comparing the whole file byte for byte shows that no refusal wrote to it.
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);

    // The administrator of admin.ini is no account, and a file that cannot
    // be trusted is not rewritten.
    ASSERT_EQ(
        runConsoleWithoutDisplay({"--drive-c", driveC, "--set-admin-password"}, "p\n").exitCode, 0);
    // After --set-admin-password has written the administrator's file with ID admin, an account
    // with that same name is refused.
    run = user({"add", "admin", "--role", "administrator"}, "x\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("administrator's ID")) << run.err.toStdString();
    ::chmod(file.c_str(), 0666);
    // Once the file is writable by group and others, even a valid disable is refused with status
    // 1.
    run = user({"disable", "bob"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("can be changed by other users")) << run.err.toStdString();
}

TEST(LaunchConsole, VersionPrintsTheOneVersionOfTheBuild)
{
    // The version line goes to standard output and needs no display.
    ConsoleRun run = runConsoleWithoutDisplay({"--version"}, {});
    EXPECT_EQ(run.exitCode, 0);
    // The output must start with the product name, the VELA_PROJECT_VERSION compiled into this
    // test and "(build ", and must equal the line velaVersionLine() gives the test's own build, so
    // the console and its tests report one version.
    EXPECT_TRUE(
        run.out.startsWith(QStringLiteral("Zelvar Master " VELA_PROJECT_VERSION " (build ")))
        << run.out.toStdString();
    EXPECT_EQ(run.out.trimmed(), QString::fromLatin1(velaVersionLine()));
    EXPECT_TRUE(runConsole({"--help"}).out.contains("--version"));
}

// The set-up the README has a newcomer run before the console's first start.
TEST(FirstRunSetUp, ANewDataFolderGetsTheNewInstallLoginAndOnlyThen)
{
    // Checks scripts/first-run.sh against a fresh data folder: it writes the default admin file
    // once, owner-only, and leaves a changed or removed file as it is.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString driveC = root.filePath("drive_c");
    paths::setDriveCFolder(driveC.toStdString());
    const std::string file = paths::toHostPath(kAdminCredentialPath).string();
    // Runs the script from the source tree with the same drive folder, needs exit status 0, and
    // returns what it printed so the first run's message can be checked.
    const auto firstRun = [&] {
        QProcess script;
        script.start(QStringLiteral(VELA_SOURCE_DIR "/scripts/first-run.sh"),
                     {"--drive-c", driveC});
        EXPECT_TRUE(script.waitForFinished(20000));
        EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
        return QString::fromLocal8Bit(script.readAllStandardOutput());
    };
    const QString said = firstRun();
    // The script must tell the default login on standard output, and the file must equal
    // adminDefaultIni() byte for byte.
    EXPECT_TRUE(said.contains("ID admin, password tobrun")) << said.toStdString();
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), adminDefaultIni());
    struct stat st = {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // logIn flags the default password, which is how a first login is known to still use it.
    EXPECT_TRUE(AdminCredential::logIn("admin", "tobrun").defaultPassword);

    // Run again, as scripts/run.sh does at every start: a changed password
    // stays, and a lost file does not bring the widely known one back.
    ASSERT_TRUE(AdminCredential::create("admin", "N3w pass")->save().ok());
    // A second run after the password was changed must keep the new password.
    firstRun();
    EXPECT_TRUE(AdminCredential::logIn("admin", "N3w pass"));
    // Once the file is removed, a later run does not write it again, because the data folder is no
    // longer new.
    std::filesystem::remove(file);
    firstRun();
    EXPECT_FALSE(std::filesystem::exists(file));
}

// scripts/run.sh copied beside stand-ins of the scripts it calls, each of
// which leaves a mark: --help must call none of them.
TEST(RunScript, HelpBuildsWritesAndStartsNothing)
{
    // Checks that run.sh given --help or -h prints its usage and exits 0 without calling any
    // script beside it or writing anything.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::filesystem::path scripts = root.filePath("scripts").toStdString();
    std::filesystem::create_directories(scripts);
    // Only run.sh is copied; the scripts it calls are written next to it below.
    std::filesystem::copy_file(VELA_SOURCE_DIR "/scripts/run.sh", scripts / "run.sh");
    // Each script touches "called-<its name>" one level above its own folder, which is the
    // temporary root, so any call leaves a file that the final listing would show.
    for (const char* name : {"install-deps.sh", "build.sh", "first-run.sh"}) {
        std::ofstream(scripts / name)
            << "#!/bin/sh\ntouch \"$(dirname \"$0\")/../called-" << name << "\"\n";
        // owner_all gives the owner read, write and execute, so run.sh can start each script.
        std::filesystem::permissions(scripts / name, std::filesystem::perms::owner_all);
    }
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        QProcess run;
        // HOME and XDG_DATA_HOME point inside the temporary root, so anything the script wrote
        // under them would also show up in the final listing.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", root.filePath("home"));
        environment.insert("XDG_DATA_HOME", root.filePath("data"));
        run.setProcessEnvironment(environment);
        // "--drive-c x" comes before the help option, so help must win even after other options.
        run.start(QString::fromStdString((scripts / "run.sh").string()),
                  {"--drive-c", "x", option});
        ASSERT_TRUE(run.waitForFinished(20000));
        EXPECT_EQ(run.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(run.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith("Usage: scripts/run.sh")) << out.toStdString();
        EXPECT_TRUE(out.contains("--drive-c DIR")) << out.toStdString();
    }
    // The root is listed after both runs; only the copied scripts folder may be there.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(root.path().toStdString()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"scripts"}); // no marks, no data folder, no build
}

TEST(LaunchConsole, TheFirstStartWritesTheDefaultCredential)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The path is spelled out by hand rather than built through paths, so the on-disk layout
    // itself is checked.
    const std::string file = root.filePath("drive_c/DR_DATA/admin.ini").toStdString();
    QProcess console;
    // The console gets a detector address and the offscreen platform, so it starts without a
    // display and keeps running.
    console.start(QStringLiteral(VELA_BINARY),
                  {"--drive-c", root.filePath("drive_c"), "--detector", "127.0.0.1:9", "-platform",
                   "offscreen"});
    // The console runs until it is closed; the file is written before its window opens.
    for (int waited = 0; waited < 200 && !QFile::exists(QString::fromStdString(file)); ++waited)
        console.waitForFinished(50);
    // The loop above waits up to 200 times 50 ms, about 10 s, and ends early once the file exists;
    // waitForFinished also returns if the console exits. The console is then killed, because it
    // runs until it is closed.
    console.kill();
    console.waitForFinished(5000);
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, adminDefaultIni());
    struct stat st = {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(LaunchConsole, ADriveFolderThatCannotBeMadeIsReportedClearlyWithStatusOne)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // A regular file in the path means no folder can be made beneath it.
    const QString blocker = root.filePath("file");
    std::ofstream(blocker.toStdString()) << "not a folder";
    const QString loop = root.filePath("loop");
    // A symbolic link that points at itself fails to resolve both when it is the drive folder and
    // when it is a step on the way.
    ASSERT_EQ(::symlink(loop.toLocal8Bit().constData(), loop.toLocal8Bit().constData()), 0);
    // A single name of 300 characters is too long for the file system, so making the folder fails;
    // the message must contain at least "ccc" of it.
    const QString longName = root.filePath(QString(300, QLatin1Char('c')));
    struct Case {
        const char* name;
        QString driveC;
        QString named; // what the message must name
    } const cases[] = {
        {"a file on the way", blocker + "/drive_c", blocker},
        {"a link that points at itself", loop, loop},
        {"a link loop on the way", loop + "/drive_c", loop},
        {"a name longer than the file system allows", longName, QStringLiteral("ccc")},
    };
    for (const Case& c : cases) {
        // Each bad folder is tried both on a normal start and with --set-admin-password, and both
        // must fail with status 1, the same message and the bad path named in it.
        for (const bool setPassword : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (setPassword ? ", setting the password" : ""));
            // The normal start uses the offscreen platform, and the password path runs with no
            // display, since it must never need one.
            ConsoleRun run = setPassword
                ? runConsoleWithoutDisplay({"--drive-c", c.driveC, "--set-admin-password"},
                                           "N3w pass\n")
                : runConsole({"--drive-c", c.driveC, "-platform", "offscreen"});
            EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains("cannot create the drive C folder"))
                << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(c.named)) << run.err.toStdString();
        }
    }
}

} // namespace

namespace {

// True only if a connection to the port was accepted; the probe closes it at once.
bool acceptsOnLoopback(int port)
{
    LoopbackProbe probe(port);
    return probe.connected();
}

// The lines of a file, none when it is missing.
int lineCount(const QString& path)
{
    // Counts '\n' bytes, so an unended last line is not counted and a file that cannot be opened
    // counts 0.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
}

// The child lives only inside the block; afterwards nothing accepts on either of its ports, which
// shows that destroying it ends the detector.
TEST(LaunchVirtualDetector, RunsOnFreeLoopbackPortsAndEndsWithItsOwner)
{
    int port = 0;
    int controlPort = 0;
    {
        VirtualDetectorChild child;
        const platform::Status started = child.start(QStringLiteral(VIRTUAL_DETECTOR_BINARY));
        ASSERT_TRUE(started.ok()) << started.message();
        // Both ports are read from the started child and must be above 0.
        port = child.port();
        controlPort = child.controlPort();
        EXPECT_GT(port, 0);
        EXPECT_GT(controlPort, 0);
        EXPECT_TRUE(acceptsOnLoopback(port));
        vd::ControlClient client(2000);
        ASSERT_TRUE(client.connect(std::uint16_t(controlPort))) << client.lastError();
        const std::optional<vd::DetectorState> state = client.state();
        ASSERT_TRUE(state) << client.lastError();
        // The state read over the control port reports the same listen port, so both ports belong
        // to one detector.
        EXPECT_EQ(state->port, port) << "the control channel of that same detector";
    }
    EXPECT_FALSE(acceptsOnLoopback(port));
    EXPECT_FALSE(acceptsOnLoopback(controlPort));
}

TEST(LaunchVirtualDetector, AMissingProgramIsReportedClearly)
{
    // A program path that does not exist must fail start() with a message saying the program
    // cannot be found.
    VirtualDetectorChild child;
    const platform::Status started = child.start(QStringLiteral("/nonexistent/virtual-detector"));
    EXPECT_FALSE(started.ok());
    EXPECT_NE(started.message().find("cannot find the virtual detector program"), std::string::npos)
        << started.message();
}

TEST(LaunchVirtualDetector, ReadsOnlyAWholePortsFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("ports");
    // The accepted form is two newline-ended lines, listen-port first and control-port second,
    // which is 35 bytes here.
    const QByteArray whole = "listen-port 7000\ncontrol-port 7001\n";
    struct Row {
        const char* name;
        QByteArray text;
        bool ok;
        const char* error;
    };
    // Both ports must be in 1..65535 with no sign, each line must be ended and nothing may follow;
    // "oversized" is 35 + 300 = 335 bytes, so the size check is reported instead of the format.
    const Row rows[] = {
        {"as the detector writes it", whole, true, ""},
        {"the last line unended", "listen-port 7000\ncontrol-port 7001", false, "does not hold"},
        {"no control port", "listen-port 7000\n", false, "does not hold"},
        {"lines swapped", "control-port 7001\nlisten-port 7000\n", false, "does not hold"},
        {"port 0", "listen-port 0\ncontrol-port 7001\n", false, "does not hold"},
        {"port past 65535", "listen-port 65536\ncontrol-port 7001\n", false, "does not hold"},
        {"a sign", "listen-port +7000\ncontrol-port 7001\n", false, "does not hold"},
        {"a line more", whole + "seed 1\n", false, "does not hold"},
        {"empty", "", false, "does not hold"},
        {"oversized", whole + QByteArray(300, '\n'), false, "longer than 256 bytes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QFile file(path);
        // Truncate empties the file, so no bytes of an earlier, longer row remain behind a shorter
        // one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(row.text);
        file.close();
        QString error;
        const std::optional<VirtualDetectorPorts> ports = readPortsFile(path, error);
        EXPECT_EQ(ports.has_value(), row.ok);
        // Only accepted rows are checked for 7000 and 7001; refused rows must explain why in the
        // error.
        if (ports) {
            EXPECT_EQ(ports->listen, 7000);
            EXPECT_EQ(ports->control, 7001);
        } else {
            EXPECT_TRUE(error.contains(row.error)) << error.toStdString();
        }
    }
    QString error;
    // A missing file is refused with a read error rather than a format error.
    EXPECT_FALSE(readPortsFile(dir.filePath("missing"), error));
    EXPECT_TRUE(error.contains("cannot read the ports file")) << error.toStdString();
}

// The console started with --virtual-detector, as main() builds it, over the
// real module library.
class VirtualDetectorConsole : public ::testing::Test {
protected:
    // Starts the detector child, proposes its loopback port as the console's detector, builds the
    // main window on the real module, joins the generator window to the child, then waits until
    // the detector's init is logged exactly once.
    void SetUp() override
    {
        const platform::Status started = m_child.start(QStringLiteral(VIRTUAL_DETECTOR_BINARY));
        ASSERT_TRUE(started.ok()) << started.message();
        // The proposed detector is shared, static state; TearDown clears it so other tests do not
        // inherit this port.
        CVelaApp::setProposedDetector({"127.0.0.1", QString::number(m_child.port())});
        MainWindowFixture::Options options;
        options.module = &m_module;
        m_console = std::make_unique<MainWindowFixture>(options);
        m_generator = attachVirtualDetector(m_console->window(), m_child);
        ASSERT_TRUE(pumpUntil([&] { return logged("Detector Init Success") == 1; }))
            << m_console->logTexts().join(" | ").toStdString();
    }
    // The console is destroyed first, then the proposed detector is cleared; the other members go
    // in reverse declaration order, the module before the child.
    void TearDown() override
    {
        m_console.reset();
        CVelaApp::setProposedDetector({});
    }

    // Counts log entries equal to the whole text, not entries that merely contain it.
    int logged(const QString& text) const { return int(m_console->logTexts().count(text)); }

    // Declared first, so it is destroyed last, after every other member of the fixture.
    ShortInitialWait m_shortWait;
    VirtualDetectorChild m_child;
    ZelvarModule m_module;
    std::unique_ptr<MainWindowFixture> m_console;
    // Not owned here; the main window owns the generator window, so this pointer is valid only
    // while m_console lives.
    GeneratorWindow* m_generator = nullptr; // the main window's
};

TEST_F(VirtualDetectorConsole, ADeadChildComesBackOnItsPortsAndConnectWorksAgain)
{
    const int port = m_child.port();
    const int controlPort = m_child.controlPort();
    // The unit ID taken while connected must be 0 or more; -1 later marks the disconnect.
    const int32_t unit = m_console->window().link().m_nUnitID;
    ASSERT_GE(unit, 0);
    ASSERT_TRUE(pumpUntil([&] { return m_generator->lastState().has_value(); }));

    const qint64 first = m_child.processId();
    // SIGKILL ends the child with no cleanup, as if it had crashed; the child object must notice
    // and start a new process.
    ASSERT_EQ(::kill(pid_t(first), SIGKILL), 0);
    // The restarted process has a new process ID but must listen again on the same two ports.
    ASSERT_TRUE(pumpUntil([&] { return m_child.isListening() && m_child.processId() != first; }));
    EXPECT_EQ(m_child.port(), port);
    EXPECT_EQ(m_child.controlPort(), controlPort);
    // The console sees its detector go as it sees any detector go.
    ASSERT_TRUE(pumpUntil([&] { return m_console->window().link().m_nUnitID == -1; }));
    // The disconnect line names the unit that was connected before the kill.
    EXPECT_EQ(logged(QString::asprintf("Disconnect Unit ID : %d", unit)), 1);

    // Sends the same Connect command a user would; "Connect Success" counts 2 because the first
    // connect was logged during SetUp.
    m_console->window().settingPage().SendCommand(setting_ids::kIdConnect);
    EXPECT_TRUE(pumpUntil([&] { return logged("Connect Success") == 2; }))
        << m_console->logTexts().join(" | ").toStdString();
    // The generator window has found the new detector by itself.
    EXPECT_TRUE(pumpUntil([&] {
        return m_generator->lastState() && m_generator->lastState()->consoleConnected;
    })) << m_generator->statusLine()->text().toStdString();
    // The restart was logged once, and the child never reached give-up.
    EXPECT_EQ(logged(VirtualDetectorChild::restartedLogLine()), 1);
    EXPECT_EQ(logged(VirtualDetectorChild::gaveUpLogLine()), 0);
}

TEST(LaunchVirtualDetector, ARestartWaitsOutAPortHeldForAMoment)
{
    VirtualDetectorChild child;
    QStringList lines;
    // Every log line the child sends is kept, so the test can later show that only one line came
    // out.
    QObject::connect(&child, &VirtualDetectorChild::logLine,
                     [&lines](const QString& line) { lines << line; });
    const platform::Status started = child.start(QStringLiteral(VIRTUAL_DETECTOR_BINARY));
    ASSERT_TRUE(started.ok()) << started.message();
    const int port = child.port();
    // The child is killed right after starting, while its port is known.
    ASSERT_EQ(::kill(pid_t(child.processId()), SIGKILL), 0);

    // Someone else listens on the detector's port while the first restarts
    // are tried. No events run until it does, so no restart can come first;
    // the dead child's socket may take a moment to go.
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    // The address is the child's own port on loopback.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    bool held = false;
    // Binding is retried up to 200 times 10 ms, about 2 s, since the killed child's socket may
    // still hold the port; no Qt events run in this loop, so the child cannot restart before the
    // port is taken.
    for (int attempt = 0; attempt < 200 && !held; ++attempt) {
        held = ::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (!held)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(held);
    ASSERT_EQ(::listen(holder, 1), 0);
    // Events run for 250 ms with a condition that is never true, so the child's restart attempts
    // happen while the port is held and each one fails.
    pumpUntil([] { return false; }, std::chrono::milliseconds(250));
    EXPECT_FALSE(child.isListening());
    ::close(holder);

    // Once the port is free, a later attempt succeeds on the same port; the only line logged is
    // the restart, with no give-up and no line for each failed attempt.
    ASSERT_TRUE(pumpUntil([&] { return child.isListening(); }));
    EXPECT_EQ(child.port(), port);
    EXPECT_TRUE(acceptsOnLoopback(port));
    EXPECT_EQ(lines, QStringList{VirtualDetectorChild::restartedLogLine()});
}

TEST(LaunchVirtualDetector, AChildThatKeepsEndingIsGivenUpWithOneLine)
{
    // A detector that starts once and, every time after, ends at once.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString runs = dir.filePath("runs");
    // The script logs every start to "runs", the first start leaves the "started" mark and runs
    // the real detector with its arguments, and every later start sees the mark and exits 1 at
    // once.
    const QString script = dir.filePath("virtual-detector");
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\n"
                                  "echo run >> '%1'\n"
                                  "[ -e '%2' ] && exit 1\n"
                                  ": > '%2'\n"
                                  "exec '%3' \"$@\"\n")
                       .arg(runs, dir.filePath("started"), VIRTUAL_DETECTOR_BINARY)
                       .toUtf8());
        // Owner read, write and execute let the child start the script as a program.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    VirtualDetectorChild child;
    QStringList lines;
    QObject::connect(&child, &VirtualDetectorChild::logLine,
                     [&lines](const QString& line) { lines << line; });
    const platform::Status started = child.start(script);
    ASSERT_TRUE(started.ok()) << started.message();
    // The real detector started by the script is killed, and the restarts that follow all go
    // through the script and end at once.
    ASSERT_EQ(::kill(pid_t(child.processId()), SIGKILL), 0);

    // Waits for the first log line, which must be the give-up line, not a restart line.
    ASSERT_TRUE(pumpUntil([&] { return !lines.isEmpty(); }));
    // Past the longest back-off once more: nothing starts again.
    pumpUntil([] { return false; },
              VirtualDetectorChild::kRestartDelays[VirtualDetectorChild::kMaxFailuresInARow - 1]
                  + std::chrono::milliseconds(400));
    // With the limit as N, one first start and N-1 failed restarts make N "run" lines; a further
    // restart would have added one more.
    EXPECT_EQ(lines, QStringList{VirtualDetectorChild::gaveUpLogLine()});
    EXPECT_FALSE(child.isListening());
    // The killed child had run only a moment, so it is the first failure of
    // the series; the restarts that each end at once make up the rest.
    EXPECT_EQ(lineCount(runs), VirtualDetectorChild::kMaxFailuresInARow);
}

} // namespace
