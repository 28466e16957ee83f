// For tests that put a FIFO where a file is expected: the code under test must
// refuse it at once. Should it block on the FIFO instead, the test fails after
// a few seconds rather than hanging, and the FIFO's other end is opened and
// closed until the blocked call sees end-of-file and returns.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

template <typename Call>
void expectNoWaitOnFifo(const std::string& fifo, Call call)
{
    std::future<void> done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
        return;
    ADD_FAILURE() << "blocked on the FIFO " << fifo;
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
}
