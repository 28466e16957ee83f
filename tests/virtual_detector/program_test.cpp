// The virtual-detector program: its options, its life, and what it tells a parent.
#include "test_sockets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <spawn.h>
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

} // namespace
