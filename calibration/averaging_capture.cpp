/*
 * Keeps a zeroed 32-bit running sum per pixel for one run of frames. Start allocates it, Add adds
 * each frame to it, and on the run's last frame Add writes the mean over that frame and calls
 * Stop.
 */
#include "calibration/averaging_capture.h"

#include <cassert>
#include <new>

#include "core/frame_geometry.h"
#include "kernels/frame_averaging.h"

namespace {

constexpr size_t kPixels = size_t(frame::kSide) * frame::kSide;
static_assert(AveragingCapture::kMaxFrames <= kernels::kMaxAveragedFrames);

} // namespace

bool AveragingCapture::Start(uint32_t frames)
{
    assert(frames >= kMinFrames && frames <= kMaxFrames);
    Stop();
    m_sum.reset(new (std::nothrow) uint32_t[kPixels]()); // zeroed
    if (!m_sum)
        return false;
    m_nFrames = frames;
    return true;
}

void AveragingCapture::Stop()
{
    m_sum.reset();
    m_nFrames = 0;
    m_nReceived = 0;
}

AveragingCapture::Next AveragingCapture::Add(uint16_t* frame)
{
    if (!IsRunning())
        return Next::Store;
    kernels::accumulateFrame(m_sum.get(), frame, kPixels);
    // For a run of 3, the third Add brings m_nReceived to 3 and falls through to the mean instead
    // of returning Wait.
    if (++m_nReceived < m_nFrames)
        return Next::Wait;
    kernels::meanOfSum(m_sum.get(), m_nFrames, frame, kPixels);
    Stop();
    return Next::Store;
}
