// Frames of a virtual detector received by the module library alone, back to
// back, with nothing done to them: what the console is measured against.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace bench {

// Connects the module library to the detector listening on `port` of
// 127.0.0.1, sets the console's default registers (EXPPER 2500 ms) and, for
// every iteration of `state`, asks for a frame and waits for its complete
// report. Each frame's seconds go into the table under `name` (recordIteration),
// counted from the ready command when fromReady, else from the frame's first
// report (so without the detector's time before its first byte). Sets the
// counter frames_per_s and returns the frames a second from the ready
// commands; 0 when a frame failed or the link did not come up (the state
// then carries the error).
double receiveModuleFrames(benchmark::State& state, std::uint16_t port, const std::string& name,
                           bool fromReady);

} // namespace bench
