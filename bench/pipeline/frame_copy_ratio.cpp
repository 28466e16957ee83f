/*
 * Collects every timed iteration, keyed by benchmark name, into one process-wide table. It also
 * times 50 memcpy copies of a frame before the benchmarks run. addTimed and recordIteration both
 * feed the table and hand the same seconds to Google Benchmark as manual time, so its report and
 * the printed table agree. runMain measures the floor, runs the benchmarks and prints the table
 * after Shutdown. Each operation's best is divided by the floor's best, and its median by the
 * floor's median.
 */
#include "bench/pipeline/frame_copy_ratio.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kFloorName = "memcpy frame";

struct Table {
    // Names are kept in order of first registration, so the table prints in that order rather than
    // the map's sorted order.
    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> seconds;
};

Table& table()
{
    // The table is built on first use, so it is ready whenever addTimed or recordIteration first
    // runs.
    static Table t;
    return t;
}

void remember(const std::string& name)
{
    Table& t = table();
    if (std::find(t.order.begin(), t.order.end(), name) == t.order.end())
        t.order.push_back(name);
}

double best(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

// Takes a copy because nth_element reorders the samples. With an even count it returns the upper
// middle: 4 samples give the element at index 2. The vector must not be empty, as in best().
double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void measureFloor()
{
    // Both buffers are touched first, so that no page fault is timed.
    std::vector<unsigned char> from(kFrameBytes, 1), to(kFrameBytes, 0);
    std::vector<double>& floor = table().seconds[kFloorName];
    for (int k = 0; k < 50; ++k) {
        const auto t0 = Clock::now();
        std::memcpy(to.data(), from.data(), kFrameBytes);
        benchmark::ClobberMemory();
        floor.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
}

void printTable()
{
    const Table& t = table();
    // at() cannot throw here, because runMain fills the floor entry through measureFloor before
    // calling this.
    const std::vector<double>& floor = t.seconds.at(kFloorName);
    const double floorBest = best(floor), floorMedian = median(floor);
    std::printf("\nMultiples of one memcpy of a 3072 x 3072 frame (%zu bytes; this run: best "
                "%.3f ms, median %.3f ms).\n",
                kFrameBytes, floorBest * 1e3, floorMedian * 1e3);
    std::printf("%-48s %9s %9s %8s %8s\n", "operation", "best ms", "median ms", "best x",
                "median x");
    for (const std::string& name : t.order) {
        const auto it = t.seconds.find(name);
        // A name remembered by addTimed whose benchmark was filtered out on the command line has
        // no samples, so it is skipped.
        if (it == t.seconds.end() || it->second.empty())
            continue;
        std::printf("%-48s %9.3f %9.3f %8.2f %8.2f\n", name.c_str(), best(it->second) * 1e3,
                    median(it->second) * 1e3, best(it->second) / floorBest,
                    median(it->second) / floorMedian);
    }
}

} // namespace

benchmark::internal::Benchmark* addTimed(const std::string& name, std::function<void()> work,
                                         std::function<void()> prepare)
{
    remember(name);
    auto run = [name, work = std::move(work), prepare = std::move(prepare)](
                   benchmark::State& state) {
        for (auto _ : state) {
            if (prepare)
                prepare();
            // The clock starts after prepare(), which keeps its cost out of both the table and the
            // manual time.
            const auto t0 = Clock::now();
            work();
            benchmark::ClobberMemory();
            recordIteration(state, name, std::chrono::duration<double>(Clock::now() - t0).count());
        }
    };
    return benchmark::RegisterBenchmark(name.c_str(), run)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

void recordIteration(benchmark::State& state, const std::string& name, double seconds)
{
    remember(name);
    table().seconds[name].push_back(seconds);
    state.SetIterationTime(seconds);
}

int runMain(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    measureFloor();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTable();
    return 0;
}

} // namespace bench
