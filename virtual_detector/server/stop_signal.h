// stop_signal.h - tells every thread of a server that it is stopping.
//
// raise() sets a flag and makes fd() readable, so a thread waiting in poll()
// on its socket and fd() wakes at once. reset() makes it ready for another start.
#ifndef VD_STOP_SIGNAL_H
#define VD_STOP_SIGNAL_H

#include <atomic>

namespace vd {

class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    bool valid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    bool raised() const { return m_raised.load(); }
    void raise();
    // Only while no thread waits on it.
    void reset();

private:
    int m_fd = -1; // eventfd
    std::atomic<bool> m_raised{false};
};

} // namespace vd

#endif
