// stop_signal.cpp - an eventfd that wakes every poll() of a stopping server.
#include "stop_signal.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vd {

StopSignal::StopSignal() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { }

StopSignal::~StopSignal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void StopSignal::raise()
{
    m_raised = true;
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(m_fd, &one, sizeof one);
}

void StopSignal::reset()
{
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t read = ::read(m_fd, &count, sizeof count);
    m_raised = false;
}

} // namespace vd
