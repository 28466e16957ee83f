// Averaging reference frames: a running sum of frames of the same exposure
// and its mean, rounded to the nearest integer. The mean of N frames keeps
// each pixel's signal and divides its temporal noise by sqrt(N), so averaged
// bright and dark frames put less of their own noise into every frame they
// correct.
//
// The sum is one 32-bit value a pixel; no frame is kept. Qt-free.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kernels {

// The most frames one sum takes: 65536 x 65535 is still below 2^32.
constexpr uint32_t kMaxAveragedFrames = 65536;

// sum[i] += frame[i] for each of `count` pixels.
void accumulateFrameReference(uint32_t* sum, const uint16_t* frame, std::size_t count);
// The same in vector loops on up to `threads` workers (as for workerCount,
// kernels/parallel.h).
void accumulateFrame(uint32_t* sum, const uint16_t* frame, std::size_t count, int threads = 0);

// mean[i] = (sum[i] + frames / 2) / frames, in integers: the mean of
// `frames` (1 .. kMaxAveragedFrames) frames rounded to the nearest integer,
// halves upwards. Once a run, so a plain loop.
void meanOfSum(const uint32_t* sum, uint32_t frames, uint16_t* mean, std::size_t count);

} // namespace kernels
