// link_deadlines.h - how long the receive thread may wait for the detector.
//
// Outside a frame an established link may stay quiet for ever (TCP keepalive
// watches the connection itself), except that a message once begun must be
// finished within messageMs, and a frame must begin within the exposure
// bound the caller gives (at most exposureMs) of the acknowledgement of a
// start command. Inside a frame the detector must keep
// up at least progressBytes in every progressWindowMs, so that a byte now and
// then cannot hold a frame open. Time the console's handler takes does not
// count: meanwhile the detector is held up by the full socket, not silent.
//
// Used by the receive thread only.
#ifndef ZELVAR_LINK_DEADLINES_H
#define ZELVAR_LINK_DEADLINES_H

#include "link_limits.h"

#include <chrono>
#include <cstdint>
#include <deque>

namespace zelvar {

class LinkDeadlines {
public:
    using Clock = std::chrono::steady_clock;
    enum class Limit { None, Message, Exposure, Progress };

    explicit LinkDeadlines(const LinkLimits& limits) : m_limits(limits) { }

    // Bytes arrived at `now`; midMessage: a message is begun and not yet whole.
    void received(std::uint32_t bytes, bool midMessage, Clock::time_point now);
    // A start command was acknowledged: its frame is due within boundMs.
    void exposureStarted(Clock::time_point now, int boundMs);
    // The bound of the next frame due (what ran out when Limit::Exposure did).
    int exposureBoundMs() const { return m_dueBoundsMs.empty() ? 0 : m_dueBoundsMs.front(); }
    void frameBegun(Clock::time_point now);
    void frameEnded(Clock::time_point now);
    // The handler held the thread this long; every running limit moves on by it.
    void paused(Clock::duration held);

    // The limit that runs out first, with the milliseconds left until it does
    // (0 once it has); Limit::None and -1 while the link may wait for ever.
    Limit next(Clock::time_point now, int& msLeft) const;

private:
    const LinkLimits m_limits;
    bool m_inFrame = false;
    std::deque<int> m_dueBoundsMs; // of acknowledged starts whose frame has not begun
    bool m_messageBegun = false;
    Clock::time_point m_messageDeadline;
    Clock::time_point m_exposureDeadline;
    Clock::time_point m_windowDeadline;
    std::uint32_t m_windowBytes = 0;
};

} // namespace zelvar

#endif
