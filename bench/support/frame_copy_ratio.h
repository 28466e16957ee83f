// The benchmarks' one timing helper: every operation is reported as a multiple
// of one memcpy of a 3072 x 3072 frame (18,874,368 bytes) measured in the same
// run, by its fastest and its median iteration, so that the ratios can be read
// off one table even on a machine shared with other work. Every operation
// runs at least five times, and the table gives the load average at the
// start and the end of the run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <functional>
#include <string>

namespace bench {

constexpr std::size_t kFrameBytes = std::size_t(3072) * 3072 * 2;

// Registers a Google Benchmark called `name` whose every iteration runs
// prepare() untimed (a fresh input for an in-place kernel, say) and then work()
// timed by the wall clock. Its iterations go into the table runMain prints.
// Returns the benchmark for further settings (->Iterations(3) for a slow one).
benchmark::internal::Benchmark* addTimed(const std::string& name, std::function<void()> work,
                                         std::function<void()> prepare = {});

// For a benchmark that times its own iterations (from the first byte of a
// transfer, say) and uses manual time: records this iteration's `seconds` under
// `name` for the table and hands them to Google Benchmark.
void recordIteration(benchmark::State& state, const std::string& name, double seconds);

// For a time taken outside any benchmark's iterations (a handler timed as
// the event loop runs it, say): records `seconds` under `name` for the table.
void recordSeconds(const std::string& name, double seconds);

// Best and median wall seconds recorded under `name` so far, and how many;
// false when none.
bool recordedSeconds(const std::string& name, double* best, double* median, std::size_t* runs);

// The best and median wall seconds of the frame copy measured in this run
// (measured now if it was not yet).
void frameCopySeconds(double* best, double* median);

// "load average 4.21 4.60 5.02 (1, 5, 15 min)": how shared the cores are now.
std::string loadAverage();

// Adds a line "a / b" under the table, from the fastest and the median
// iterations of the two (our median filter against OpenCV's, say).
void addComparison(const std::string& a, const std::string& b);

// main() of every benchmark program: runs the benchmarks chosen on the command
// line and one memcpy of a frame (the floor), then prints the table.
int runMain(int argc, char** argv);

} // namespace bench
