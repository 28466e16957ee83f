// Averaging reference frames: the running sum and its mean.
#include "kernels/frame_averaging.h"

#include <cassert>

#include "kernels/dispatch.h"
#include "kernels/parallel.h"

namespace kernels {
namespace {

// Adds one chunk of the frame into the matching chunk of the sum; no 32-bit sum wraps while at
// most kMaxAveragedFrames frames are added.
VELA_TARGET_CLONES void accumulateSpan(uint32_t* __restrict sum, const uint16_t* __restrict frame,
                                       std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        sum[i] += frame[i];
}

} // namespace

void accumulateFrameReference(uint32_t* sum, const uint16_t* frame, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        sum[i] = sum[i] + uint32_t(frame[i]);
}

void accumulateFrame(uint32_t* sum, const uint16_t* frame, std::size_t count, int threads)
{
    const int workers = workerCount(threads, count);
    // Each range [a, e) offsets sum and frame alike, so pixel i of the frame always lands in
    // sum[i].
    forEachRange(count, chunkCount(count, kPixelsPerChunk, workers), workers,
                 [&](int, std::size_t a, std::size_t e) { accumulateSpan(sum + a, frame + a, e - a); });
}

void meanOfSum(const uint32_t* sum, uint32_t frames, uint16_t* mean, std::size_t count)
{
    assert(frames >= 1 && frames <= kMaxAveragedFrames);
    // In 64 bits: a sum of 65536 frames of 65535 plus the half overflows 32.
    const uint64_t half = frames / 2;
    // For example, with frames 4 and sum 10: (10 + 2) / 4 = 3, so a mean of 2.5 rounds up.
    for (std::size_t i = 0; i < count; ++i)
        mean[i] = uint16_t((uint64_t(sum[i]) + half) / frames);
}

} // namespace kernels
