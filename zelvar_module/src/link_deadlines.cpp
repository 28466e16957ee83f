// link_deadlines.cpp - the receive thread's time limits (see link_deadlines.h).
#include "link_deadlines.h"

#include <algorithm>

namespace zelvar {

using std::chrono::milliseconds;

void LinkDeadlines::received(std::uint32_t bytes, bool midMessage, Clock::time_point now)
{
    // Progress is counted only inside a frame. Each time progressBytes have arrived, the count
    // restarts at 0 and a new window runs from now, so a surplus is not carried over. With 1 MiB
    // limits, 1.5 MiB in one call simply opens a fresh window.
    if (m_inFrame) {
        m_windowBytes += bytes;
        if (m_windowBytes >= m_limits.progressBytes) {
            m_windowBytes = 0;
            m_windowDeadline = now + milliseconds(m_limits.progressWindowMs);
        }
    }
    // The message deadline is set by the first bytes of a message, and later bytes do not extend
    // it. It lapses once no message is partly received.
    if (!midMessage)
        m_messageBegun = false;
    else if (!m_messageBegun) {
        m_messageBegun = true;
        m_messageDeadline = now + milliseconds(m_limits.messageMs);
    }
}

void LinkDeadlines::exposureStarted(Clock::time_point now, int boundMs)
{
    // Bounds queue in the order the starts were acknowledged, each capped at exposureMs. Only the
    // first one queued starts a deadline here; later ones wait for frameEnded.
    m_dueBoundsMs.push_back(std::min(boundMs, m_limits.exposureMs));
    if (m_dueBoundsMs.size() == 1)
        m_exposureDeadline = now + milliseconds(m_dueBoundsMs.front());
}

void LinkDeadlines::frameBegun(Clock::time_point now)
{
    m_inFrame = true;
    // The frame is taken to belong to the oldest acknowledged start.
    if (!m_dueBoundsMs.empty())
        m_dueBoundsMs.pop_front();
    m_windowBytes = 0;
    m_windowDeadline = now + milliseconds(m_limits.progressWindowMs);
}

void LinkDeadlines::frameEnded(Clock::time_point now)
{
    m_inFrame = false;
    // The next acknowledged exposure's frame is due from now, not from its acknowledgement.
    if (!m_dueBoundsMs.empty())
        m_exposureDeadline = now + milliseconds(m_dueBoundsMs.front());
}

void LinkDeadlines::paused(Clock::duration held)
{
    // Every deadline moves on, running or not; a deadline that is not running is set afresh before
    // next() consults it.
    m_messageDeadline += held;
    m_exposureDeadline += held;
    m_windowDeadline += held;
}

LinkDeadlines::Limit LinkDeadlines::next(Clock::time_point now, int& msLeft) const
{
    Limit limit = Limit::None;
    Clock::time_point deadline;
    auto consider = [&](Limit candidate, Clock::time_point at) {
        // The first candidate is always taken; after that, only an earlier deadline replaces it.
        if (limit == Limit::None || at < deadline) {
            limit = candidate;
            deadline = at;
        }
    };
    // Inside a frame only the progress window applies; the message and exposure limits are not
    // consulted.
    if (m_inFrame) {
        consider(Limit::Progress, m_windowDeadline);
    } else {
        if (m_messageBegun)
            consider(Limit::Message, m_messageDeadline);
        if (!m_dueBoundsMs.empty())
            consider(Limit::Exposure, m_exposureDeadline);
    }
    if (limit == Limit::None) {
        msLeft = -1;
        return limit;
    }
    // Rounded up, so that a wait that ends in time out has really reached the deadline.
    auto left = std::chrono::ceil<milliseconds>(deadline - now).count();
    // For example, 1.2 ms left gives 2, and a deadline already passed gives 0.
    msLeft = left < 0 ? 0 : int(left);
    return limit;
}

} // namespace zelvar
