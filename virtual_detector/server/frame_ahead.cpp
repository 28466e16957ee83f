// frame_ahead.cpp - the thread that makes the next frame while the current one is sent.
#include "frame_ahead.h"

#include <algorithm>
#include <utility>

namespace vd {
namespace {

// Buffers kept for reuse: a fresh 18 MiB buffer costs its page faults every frame.
constexpr std::size_t kMaxSpare = 2;

} // namespace

// Makes synthetic frames on a thread of its own ahead of demand, keeps the last few for equal
// requests, and reuses their buffers. take() returns a held frame, waits when the thread is making
// an equal one, or else makes it on the caller's thread; foresee() leaves a wish that work() picks
// up. All state is shared under m_mutex, with m_changed waking both sides, and synthesis always
// runs with the lock released. keep is clamped to 1 through kMaxKept + 1: 0 gives 1, 20 gives 9.
FrameAhead::FrameAhead(const FrameSynthesizer& synth, std::size_t keep)
    : m_synth(synth), m_keep(std::clamp<std::size_t>(keep, 1, kMaxKept + 1)),
      m_thread(&FrameAhead::work, this)
{
}

FrameAhead::~FrameAhead()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock, so that work() cannot miss it between its check and its wait; the
        // join then waits out any frame under way.
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

std::shared_ptr<const FrameAhead::Pixels> FrameAhead::take(const FrameRequest& request)
{
    std::unique_lock lock(m_mutex);
    // Waits while the thread makes this very request, so it is not made twice; once done,
    // findLocked finds it held.
    m_changed.wait(lock, [&] { return !(m_making && *m_making == request); });
    if (const Held* held = findLocked(request))
        return held->pixels;
    // The wish would only remake what is made here.
    if (m_wish && *m_wish == request)
        m_wish.reset();
    std::shared_ptr<Pixels> pixels = spareBufferLocked();
    // The lock is released during synthesis; this buffer is in neither m_held nor m_spare, so no
    // other thread reaches it.
    lock.unlock();
    m_synth.synthesize(request, pixels->data());
    lock.lock();
    ++m_made;
    holdLocked(request, pixels);
    return pixels;
}

void FrameAhead::foresee(const FrameRequest& next)
{
    {
        std::lock_guard lock(m_mutex);
        if (findLocked(next) || (m_making && *m_making == next))
            return;
        m_wish = next;
    }
    m_changed.notify_all();
}

std::size_t FrameAhead::framesMade() const
{
    std::lock_guard lock(m_mutex);
    return m_made;
}

void FrameAhead::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || m_wish; });
        if (m_stopping)
            return;
        // Taking the wish clears it, so a later foresee() sets a new one.
        const FrameRequest request = *std::exchange(m_wish, std::nullopt);
        if (findLocked(request))
            continue;
        m_making = request;
        std::shared_ptr<Pixels> pixels = spareBufferLocked();
        lock.unlock();
        m_synth.synthesize(request, pixels->data());
        lock.lock();
        ++m_made;
        m_making.reset();
        holdLocked(request, std::move(pixels));
        // Wakes a take() waiting on m_making.
        m_changed.notify_all();
    }
}

std::shared_ptr<FrameAhead::Pixels> FrameAhead::spareBufferLocked()
{
    // A buffer still being sent is shared with the sender, so not spare yet.
    auto free = std::find_if(m_spare.begin(), m_spare.end(),
                             [](const std::shared_ptr<Pixels>& p) { return p.use_count() == 1; });
    // Only a spare whose use_count is 1 is free.
    if (free == m_spare.end())
        return std::make_shared<Pixels>(kFramePixels);
    std::shared_ptr<Pixels> pixels = std::move(*free);
    m_spare.erase(free);
    return pixels;
}

void FrameAhead::holdLocked(const FrameRequest& request, std::shared_ptr<Pixels> pixels)
{
    std::erase_if(m_held, [&](const Held& held) { return held.request == request; });
    m_held.push_back({request, std::move(pixels)});
    // The oldest frames beyond m_keep give their buffers to the spares, up to kMaxSpare (2); the
    // rest are freed.
    while (m_held.size() > m_keep) {
        if (m_spare.size() < kMaxSpare)
            m_spare.push_back(std::move(m_held.front().pixels));
        m_held.erase(m_held.begin());
    }
}

const FrameAhead::Held* FrameAhead::findLocked(const FrameRequest& request) const
{
    auto it = std::find_if(m_held.begin(), m_held.end(),
                           [&](const Held& held) { return held.request == request; });
    return it == m_held.end() ? nullptr : &*it;
}

} // namespace vd
