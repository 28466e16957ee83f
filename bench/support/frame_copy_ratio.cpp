// The table of operations as multiples of a frame copy.
#include "bench/support/frame_copy_ratio.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <utility>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kFloorName = "memcpy frame";
// The fewest timed runs of an operation behind its best and median: the
// benchmark library may stop a slow one after a single run.
constexpr std::size_t kMinSamples = 5;

// Per operation, the wall and CPU seconds of every timed iteration.
struct Samples {
    std::vector<double> wall, cpu;
};

// Every benchmark shares this registry. order fixes the printed row order, samples keeps every
// timed iteration by name, comparisons holds the pairs printed under the table, and runMain sets
// loadAtStart.
struct Table {
    std::vector<std::string> order; // as registered
    std::map<std::string, Samples> samples;
    std::vector<std::pair<std::string, std::string>> comparisons;
    std::string loadAtStart;
};

Table& table()
{
    // A function-local static is built on first use, so any registration finds the table ready.
    static Table t;
    return t;
}

// CPU time of the whole process, all threads: the work of an operation, which
// a busy machine distorts less than the wall time.
double processCpuSeconds()
{
    timespec t;
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double best(const std::vector<double>& v)
{
    // Needs a non-empty vector. Every caller first checks for samples, or calls
    // measureFloorIfMissing first.
    return *std::min_element(v.begin(), v.end());
}

double median(std::vector<double> v)
{
    // v is a copy, so nth_element's reordering leaves the stored samples alone. For an even count
    // it takes the upper middle: {1, 4, 2, 3} gives index 2, so 3.
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void remember(const std::string& name)
{
    Table& t = table();
    // Registering a name again keeps its first position, and its samples collect in one entry.
    if (std::find(t.order.begin(), t.order.end(), name) == t.order.end())
        t.order.push_back(name);
}

benchmark::internal::Benchmark* registerTimed(const std::string& name, std::function<void()> work,
                                              std::function<void()> prepare = {})
{
    remember(name);
    auto run = [name, work = std::move(work),
                prepare = std::move(prepare)](benchmark::State& state) {
        // The map keeps this reference valid while other names are added, and repeated runs of the
        // same benchmark keep adding to one sample list.
        Samples& s = table().samples[name];
        // prepare() runs outside both clocks. The CPU reading brackets the wall reading, and
        // ClobberMemory keeps the compiler from dropping work()'s writes as unused.
        const auto timeOnce = [&] {
            if (prepare)
                prepare();
            const double c0 = processCpuSeconds();
            const auto t0 = Clock::now();
            work();
            benchmark::ClobberMemory();
            const double wall = seconds(Clock::now() - t0);
            s.cpu.push_back(processCpuSeconds() - c0);
            s.wall.push_back(wall);
            return wall;
        };
        // With UseManualTime the library reports only work()'s wall time. A benchmark cut short,
        // such as one set to ->Iterations(3), is topped up to kMinSamples by untimed extra runs.
        for (auto _ : state)
            state.SetIterationTime(timeOnce());
        // Only for the table, outside the library's own timing.
        while (!state.error_occurred() && s.wall.size() < kMinSamples)
            timeOnce();
    };
    // The times the library reports are the ones handed to SetIterationTime, shown in
    // milliseconds.
    return benchmark::RegisterBenchmark(name.c_str(), run)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

// The floor, registered before the program's first operation so that it
// runs first (and once only). Both buffers are touched first so that no page
// fault is timed.
void addFloor()
{
    // addTimed calls this on every registration and runMain calls it once more. Only the first
    // call registers the floor, so it comes first in the order.
    static bool added = false;
    if (added)
        return;
    added = true;
    // Static, so the buffers outlive this call and stay usable by the lambda, which captures
    // nothing.
    static std::vector<unsigned char> from(kFrameBytes, 1), to(kFrameBytes, 0);
    registerTimed(kFloorName, [] { std::memcpy(to.data(), from.data(), kFrameBytes); });
}

// When the command line filtered the floor out, it is measured here.
void measureFloorIfMissing()
{
    // operator[] creates an empty entry when the floor was never registered or run. Fifty copies
    // then fill it.
    Samples& floor = table().samples[kFloorName];
    if (!floor.wall.empty())
        return;
    std::vector<unsigned char> from(kFrameBytes, 1), to(kFrameBytes, 0);
    for (int k = 0; k < 50; ++k) {
        const auto t0 = Clock::now();
        const double c0 = processCpuSeconds();
        std::memcpy(to.data(), from.data(), kFrameBytes);
        benchmark::ClobberMemory();
        floor.cpu.push_back(processCpuSeconds() - c0);
        floor.wall.push_back(seconds(Clock::now() - t0));
    }
}

std::string loadAverageNow()
{
    double load[3] = {0, 0, 0};
    // getloadavg returns how many averages it got. Anything but all three is reported as unknown.
    if (::getloadavg(load, 3) != 3)
        return "load average unknown";
    char text[96];
    std::snprintf(text, sizeof text, "load average %.2f %.2f %.2f (1, 5, 15 min)", load[0], load[1],
                  load[2]);
    return text;
}

void printTable()
{
    measureFloorIfMissing();
    const Table& t = table();
    // at() finds the entry that measureFloorIfMissing has just made sure holds samples.
    const Samples& floor = t.samples.at(kFloorName);
    // Each ratio divides by the matching floor figure. A 10 ms best against a 4 ms best copy
    // prints 2.50.
    const double floorBest = best(floor.wall), floorMedian = median(floor.wall),
                 floorCpu = median(floor.cpu);
    std::printf("\nMultiples of one memcpy of a 3072 x 3072 frame (%zu bytes; this run: best "
                "%.3f ms, median %.3f ms).\nbest: fastest iteration, which had the cores to "
                "itself; cpu: median CPU time of all threads against the copy's.\n",
                kFrameBytes, floorBest * 1e3, floorMedian * 1e3);
    std::printf("At the start: %s; at the end: %s.\n", t.loadAtStart.c_str(),
                loadAverageNow().c_str());
    std::printf("%-50s %4s %9s %9s %8s %8s %8s\n", "operation", "runs", "best ms", "median ms",
                "best x", "median x", "cpu x");
    for (const std::string& name : t.order) {
        const auto it = t.samples.find(name);
        // Benchmarks left out by a command-line filter have no entry, or an empty one.
        if (it == t.samples.end() || it->second.wall.empty())
            continue; // filtered out
        const Samples& s = it->second;
        std::printf("%-50s %4zu %9.3f %9.3f %8.2f %8.2f", name.c_str(), s.wall.size(),
                    best(s.wall) * 1e3, median(s.wall) * 1e3, best(s.wall) / floorBest,
                    median(s.wall) / floorMedian);
        // Names filled through recordIteration or recordSeconds carry wall times only, so their
        // cpu column shows "-".
        if (s.cpu.empty())
            std::printf(" %8s\n", "-"); // timed by the benchmark itself
        else
            std::printf(" %8.2f\n", median(s.cpu) / floorCpu);
    }
    // A pair is printed only when both sides have samples. Best is divided by best, and median by
    // median.
    for (const auto& [a, b] : t.comparisons) {
        const auto x = t.samples.find(a), y = t.samples.find(b);
        if (x == t.samples.end() || y == t.samples.end() || x->second.wall.empty()
            || y->second.wall.empty())
            continue;
        std::printf("%s / %s: best %.3f x, median %.3f x\n", a.c_str(), b.c_str(),
                    best(x->second.wall) / best(y->second.wall),
                    median(x->second.wall) / median(y->second.wall));
    }
}

} // namespace

benchmark::internal::Benchmark* addTimed(const std::string& name, std::function<void()> work,
                                         std::function<void()> prepare)
{
    addFloor();
    return registerTimed(name, std::move(work), std::move(prepare));
}

// Records wall time only, so the table prints no CPU ratio for this row.
void recordIteration(benchmark::State& state, const std::string& name, double wallSeconds)
{
    remember(name);
    table().samples[name].wall.push_back(wallSeconds);
    state.SetIterationTime(wallSeconds);
}

void recordSeconds(const std::string& name, double wallSeconds)
{
    remember(name);
    table().samples[name].wall.push_back(wallSeconds);
}

// On false the output pointers are left untouched.
bool recordedSeconds(const std::string& name, double* bestSeconds, double* medianSeconds,
                     std::size_t* runs)
{
    const auto it = table().samples.find(name);
    if (it == table().samples.end() || it->second.wall.empty())
        return false;
    *bestSeconds = best(it->second.wall);
    *medianSeconds = median(it->second.wall);
    *runs = it->second.wall.size();
    return true;
}

// Called before the floor ran, this times the 50 fallback copies right here.
void frameCopySeconds(double* bestSeconds, double* medianSeconds)
{
    measureFloorIfMissing();
    const Samples& floor = table().samples.at(kFloorName);
    *bestSeconds = best(floor.wall);
    *medianSeconds = median(floor.wall);
}

std::string loadAverage()
{
    return loadAverageNow();
}

void addComparison(const std::string& a, const std::string& b)
{
    table().comparisons.emplace_back(a, b);
}

int runMain(int argc, char** argv)
{
    // Initialize consumes the library's own flags. Anything left over ends the program with 1,
    // before any benchmark runs or any table is printed.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    addFloor();
    // Taken before any benchmark runs. printTable takes the closing load average.
    table().loadAtStart = loadAverageNow();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The table is printed after the library's own output. The result is 0 even when a benchmark
    // skipped with an error.
    printTable();
    return 0;
}

} // namespace bench
