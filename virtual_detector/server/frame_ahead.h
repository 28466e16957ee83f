// frame_ahead.h - frames synthesised before the console asks for them.
//
// Making a frame takes longer than sending it over loopback, so the detector
// makes the frame it expects next on a thread of its own while the current
// one goes out. A frame made ahead is used only for a request equal to the
// one it was made for (FrameRequest::operator==); anything else, a new
// scene, dose, model or register, is made on demand, so what is sent is
// always what the request alone would give. With a noise cycle the frames
// repeat, and the last few are kept to be sent again without being made.
#ifndef VD_FRAME_AHEAD_H
#define VD_FRAME_AHEAD_H

#include "frame_synthesis.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vd {

class FrameAhead {
public:
    using Pixels = std::vector<std::uint16_t>;
    // Frames kept beyond the one in hand, whatever the noise cycle asks.
    static constexpr std::size_t kMaxKept = 8;

    // keep: how many frames made stay held for an equal request (at least 1).
    FrameAhead(const FrameSynthesizer& synth, std::size_t keep);
    ~FrameAhead(); // waits for a frame under way
    FrameAhead(const FrameAhead&) = delete;
    FrameAhead& operator=(const FrameAhead&) = delete;

    // The frame for request: one kept or made ahead for an equal request
    // (waiting for it if it is under way), else made now.
    std::shared_ptr<const Pixels> take(const FrameRequest& request);
    // Starts making the frame for next, unless it is held already; replaces
    // an earlier wish not yet begun.
    void foresee(const FrameRequest& next);

    // For tests: frames made so far, on demand and ahead.
    std::size_t framesMade() const;

private:
    struct Held {
        FrameRequest request;
        std::shared_ptr<Pixels> pixels;
    };

    void work();
    std::shared_ptr<Pixels> spareBufferLocked();
    void holdLocked(const FrameRequest& request, std::shared_ptr<Pixels> pixels);
    const Held* findLocked(const FrameRequest& request) const;

    const FrameSynthesizer& m_synth;
    const std::size_t m_keep;

    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_changed;
    std::vector<Held> m_held; // oldest first
    std::vector<std::shared_ptr<Pixels>> m_spare;
    std::optional<FrameRequest> m_wish;   // to be made next
    std::optional<FrameRequest> m_making; // under way on the thread
    std::size_t m_made = 0;
    bool m_stopping = false;
    std::thread m_thread; // last: starts once the rest is built
};

} // namespace vd

#endif
