// Every operation timed as a multiple of one memcpy of a 3072 x 3072 frame
// measured in the same run, by its fastest and its median iteration, so that
// the ratios can be read off one table on a machine shared with other work.
// (The interface of the benchmarks' shared timing helper: a program written
// against it moves over by its include and its link.)
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <functional>
#include <string>

namespace bench {

constexpr std::size_t kFrameBytes = std::size_t(3072) * 3072 * 2;

// Registers a benchmark called `name` whose every iteration runs prepare()
// untimed and then work() timed by the wall clock.
benchmark::internal::Benchmark* addTimed(const std::string& name, std::function<void()> work,
                                         std::function<void()> prepare = {});

// For a benchmark that times its own iterations: records this iteration's
// `seconds` under `name` and hands them to Google Benchmark (manual time).
void recordIteration(benchmark::State& state, const std::string& name, double seconds);

// Runs the benchmarks chosen on the command line and one memcpy of a frame
// (the floor), then prints the table.
int runMain(int argc, char** argv);

} // namespace bench
