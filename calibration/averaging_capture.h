// An averaging capture: a run of N bright or dark frames captured one after
// another and stored as their mean, which carries 1 / sqrt(N) of a single
// frame's temporal noise into every frame it corrects.
//
// The frame pipeline hands each captured frame to Add(), which tells it
// whether to store now: after the last frame of the run the frame handed in
// has been replaced by the mean (rounded to the nearest integer), to be
// stored as a single capture would store it. The running sum takes one
// 32-bit value a pixel, allocated for the run and released at its end; no
// frame is kept. Qt-free; GUI thread only, like the page that owns it.
#pragma once

#include <cstdint>
#include <memory>

class AveragingCapture {
public:
    // The counts an operator may ask for.
    static constexpr uint32_t kMinFrames = 1;
    static constexpr uint32_t kMaxFrames = 100;

    enum class Next {
        Wait,  // more frames belong to the run: keep the capture mode, ask for the next
        Store, // the frame handed in is the mean of the run (or no run was going): store it
    };

    // Starts a run of `frames` (kMinFrames .. kMaxFrames) frames, ending one
    // that was going. False, with no run going, when the sum cannot be had.
    bool Start(uint32_t frames);
    // Ends the run without a result.
    void Stop();

    bool IsRunning() const { return m_sum != nullptr; }
    uint32_t frames() const { return m_nFrames; }
    uint32_t received() const { return m_nReceived; }

    // One captured frame (frame::kBytes). With no run going: Store, the
    // frame untouched.
    Next Add(uint16_t* frame);

private:
    std::unique_ptr<uint32_t[]> m_sum;
    uint32_t m_nFrames = 0;
    uint32_t m_nReceived = 0;
};
