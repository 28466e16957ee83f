// The virtual-detector program: its options, its life, and what it tells a parent.
#include "control_client.h"
#include "test_sockets.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

using namespace vdtest;

bool spawn(std::vector<std::string> args, pid_t& pid)
{
    std::string program = VIRTUAL_DETECTOR_PATH;
    std::vector<char*> argv{program.data()};
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

// The exit status, or -1 when it did not end by itself within 5 s (it is then
// ended) or ended by a signal.
int exitCode(pid_t pid)
{
    int status = 0;
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

int connectWithin5s(int port)
{
    int fd = -1;
    for (int i = 0; i < 500 && fd < 0; ++i) {
        fd = connectLoopback(port);
        if (fd < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fd;
}

// The program the console starts as a child: quiet, and gone on SIGTERM.
TEST(VirtualDetectorProgram, ListensAndEndsCleanlyOnSigterm)
{
    const int port = freePort();
    pid_t pid = 0;
    ASSERT_TRUE(spawn({"--listen", "127.0.0.1:" + std::to_string(port), "--seed", "3"}, pid));
    int fd = connectWithin5s(port);
    EXPECT_GE(fd, 0) << "the program listens where it was told";
    if (fd >= 0)
        ::close(fd);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(exitCode(pid), 0);
}

TEST(VirtualDetectorProgram, RefusesBadOptions)
{
    struct Row {
        std::vector<std::string> args;
        int exitCode;
    };
    const Row rows[] = {
        {{"--listen", "10.0.0.1:7000"}, 1}, // non-loopback without --allow-remote
        {{"--seed"}, 2},
        {{"--seed", ""}, 2},
        {{"--seed", "12x"}, 2},
        {{"--seed", "-1"}, 2},
        {{"--seed", "+1"}, 2},
        {{"--seed", " 1"}, 2},
        {{"--seed", "0x10"}, 2},
        {{"--seed", "18446744073709551616"}, 2}, // one past the largest seed
        {{"--listen", "127.0.0.1"}, 2},
        {{"--listen", "127.0.0.1:65536"}, 2},
        {{"--listen", "127.0.0.1:80x"}, 2},
        {{"--control", ":7001"}, 2},
        {{"--ports-file"}, 2},
        {{"--ports-file", ""}, 2},
        {{"--frobnicate"}, 2},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = row.args;
        // Should a bad option be taken, the program must not sit on port 7000.
        if (row.exitCode == 2)
            args.insert(args.begin(), {"--listen", "127.0.0.1:0"});
        pid_t pid = 0;
        ASSERT_TRUE(spawn(args, pid));
        EXPECT_EQ(exitCode(pid), row.exitCode) << testing::PrintToString(row.args);
    }
}

// Starts the program the way a person does by hand: from a shell that puts
// it in the background and exits, here once the program has written its
// ports file (so it is surely running by then). Returns its process id; it is
// this process's child from then on (see SubreaperTest).
pid_t startFromAShellThatExits(const std::string& portsFile, std::vector<std::string> args)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return -1;
    std::string shell = "/bin/sh", dashC = "-c",
                script = "f=$1; shift; \"$0\" --ports-file \"$f\" \"$@\" >/dev/null & echo $!; "
                         "n=0; while [ ! -e \"$f\" ] && [ $n -lt 100 ]; do sleep 0.05; "
                         "n=$((n+1)); done",
                program = VIRTUAL_DETECTOR_PATH, file = portsFile;
    std::vector<char*> argv{shell.data(), dashC.data(), script.data(), program.data(), file.data()};
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t shellPid = 0;
    const bool started =
        ::posix_spawn(&shellPid, shell.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[64];
    for (ssize_t n; started && (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    ::close(out[0]);
    if (!started || exitCode(shellPid) != 0)
        return -1;
    return pid_t(std::atol(text.c_str()));
}

std::string temporaryPath(const char* name)
{
    std::string path = ::testing::TempDir() + name + std::to_string(::getpid());
    std::remove(path.c_str());
    return path;
}

// Orphans of this process's children come to it, so that a test can wait
// for a program whose shell has gone.
class SubreaperTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

TEST_F(SubreaperTest, OutlivesItsShellUnlessToldToExitWithIt)
{
    const std::string path = temporaryPath("vd-shell-");
    const int port = freePort();
    pid_t pid = startFromAShellThatExits(path, {"--listen", "127.0.0.1:" + std::to_string(port)});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int fd = connectLoopback(port);
    EXPECT_GE(fd, 0) << "still listening after its shell exited";
    if (fd >= 0)
        ::close(fd);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "still running";
    ::kill(pid, SIGTERM);
    EXPECT_EQ(exitCode(pid), 0);

    pid = startFromAShellThatExits(path, {"--listen", "127.0.0.1:0", "--exit-with-parent"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(exitCode(pid), 0) << "ended with the shell, cleanly";
}

std::map<std::string, int> readPortsFile(const std::string& path)
{
    std::map<std::string, int> ports;
    for (int i = 0; i < 500 && ::access(path.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(path);
    std::string key;
    for (int port; in >> key >> port;)
        ports[key] = port;
    return ports;
}

// A parent lets the program choose its ports, reads them, and can start it
// again on the same ports later.
TEST(VirtualDetectorProgram, TellsTheChosenPortsAndTakesThemAgain)
{
    const std::string path = temporaryPath("vd-ports-");
    pid_t pid = 0;
    ASSERT_TRUE(
        spawn({"--listen", "127.0.0.1:0", "--control", "127.0.0.1:0", "--ports-file", path}, pid));
    auto ports = readPortsFile(path);
    ASSERT_EQ(ports.size(), 2u) << "listen-port and control-port";
    const int listenPort = ports["listen-port"], controlPort = ports["control-port"];
    ASSERT_GT(listenPort, 0);
    ASSERT_GT(controlPort, 0);

    vd::ControlClient control;
    ASSERT_TRUE(control.connect(std::uint16_t(controlPort))) << control.lastError();
    auto state = control.state();
    ASSERT_TRUE(state) << control.lastError();
    EXPECT_EQ(state->port, listenPort);
    {
        RawClient console(listenPort);
        console.send(zelvar::wire::makeHello(zelvar::wire::kProductTag, zelvar::wire::kRevision));
        auto hello = console.receive();
        ASSERT_TRUE(hello);
        EXPECT_EQ(wordOf(*hello, 0), zelvar::wire::kHelloAccepted);
    }
    control.close();
    ::kill(pid, SIGTERM);
    EXPECT_EQ(exitCode(pid), 0);
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "removed on a clean exit";

    ASSERT_TRUE(spawn({"--listen", "127.0.0.1:" + std::to_string(listenPort), "--control",
                       "127.0.0.1:" + std::to_string(controlPort), "--ports-file", path},
                      pid));
    ports = readPortsFile(path);
    EXPECT_EQ(ports["listen-port"], listenPort);
    EXPECT_EQ(ports["control-port"], controlPort);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(exitCode(pid), 0);

    ASSERT_TRUE(spawn({"--listen", "127.0.0.1:0", "--ports-file", "/nonexistent/dir/ports"}, pid));
    EXPECT_EQ(exitCode(pid), 1) << "a parent waiting for the file must not wait in vain";
}

} // namespace
