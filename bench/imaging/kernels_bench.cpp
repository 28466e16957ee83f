// Speed of the imaging kernels on a full 3072 x 3072 frame, beside the floor
// (memcpy of the same bytes) and OpenCV's median blur, in one run so that the
// ratios can be read off directly. The ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kernels/display_conversion.h"
#include "kernels/median_filter.h"

namespace {

constexpr int kSide = 3072;
constexpr size_t kPixels = size_t(kSide) * kSide;
constexpr size_t kFrameBytes = kPixels * 2;   // 18,874,368
constexpr size_t kDisplayBytes = kPixels * 3; // 28,311,552

// A detector-like frame: 14-bit signal with noise and a few hot pixels.
const std::vector<uint16_t>& sourceFrame()
{
    // Built once, on the first call, by the immediately invoked lambda; every later call returns
    // the same frame, so all benchmarks read identical input.
    static const std::vector<uint16_t> frame = [] {
        std::vector<uint16_t> f(kPixels);
        // A fixed seed makes the frame the same from run to run, so times from different runs
        // compare on equal data.
        std::mt19937 rng(1);
        std::normal_distribution<float> noise(0.f, 40.f);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                // A horizontal ramp from 6000 at x = 0 to just under 9000 at the right edge, plus
                // noise with sigma 40; for example, x = 1536 gives 7500 before noise.
                float v = 6000.f + 3000.f * float(x) / kSide + noise(rng);
                // This is true when the low 12 bits of a draw are zero, about one pixel in 4096,
                // which then becomes the 14-bit maximum 16383 as a hot pixel.
                if ((rng() & 4095) == 0)
                    v = 16383.f;
                // The clamp keeps noisy values inside 0..16383 before narrowing to uint16_t, so no
                // value wraps around.
                f[size_t(y) * kSide + size_t(x)] = uint16_t(std::clamp(v, 0.f, 16383.f));
            }
        return f;
    }();
    return frame;
}

// Mean and fastest wall time per iteration of each benchmark, for the ratio
// table. On a machine shared with other work the fastest iteration is the
// better guide: it is the one that ran with both cores to itself.
struct Times {
    double mean = 0;
    double fastest = 0;
};

std::map<std::string, Times>& times()
{
    // Keyed by the name given to record(); a benchmark recorded twice under one name keeps only
    // its last result.
    static std::map<std::string, Times> t;
    return t;
}

// Times one iteration's work and keeps the totals for record().
class Stopwatch {
public:
    template <class Work>
    void time(Work&& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        // Forces the work's writes to count as done before the clock is read, so they are not
        // moved past the stop time.
        benchmark::ClobberMemory();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        m_total += seconds;
        // The first iteration sets the fastest time directly, because taking the minimum with the
        // initial 0 would keep it at 0.
        m_fastest = m_count++ == 0 ? seconds : std::min(m_fastest, seconds);
    }

    void record(benchmark::State& state, const char* name) const
    {
        // The max with 1 avoids dividing by zero when no iteration ran; the mean is then 0, which
        // printRatio rejects as a divisor.
        times()[name] = {m_total / double(std::max<int64_t>(m_count, 1)), m_fastest};
        state.counters["fastest_ms"] = m_fastest * 1e3;
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
    }

private:
    double m_total = 0;
    double m_fastest = 0;
    int64_t m_count = 0;
};

// The median filter works in place, so each iteration starts from a fresh copy;
// the copy is timed apart and left out.
template <class Filter>
void runMedian(benchmark::State& state, const char* name, Filter filter)
{
    std::vector<uint16_t> frame(kPixels);
    Stopwatch watch;
    for (auto _ : state) {
        // The pause hides the copy from the library's own timing; the Stopwatch measures only the
        // filter call, so both leave the copy out.
        state.PauseTiming();
        std::memcpy(frame.data(), sourceFrame().data(), kFrameBytes);
        state.ResumeTiming();
        watch.time([&] { filter(frame.data()); });
    }
    watch.record(state, name);
}

void BM_MedianFilter3x3(benchmark::State& state)
{
    runMedian(state, "median fast", [](uint16_t* f) { kernels::medianFilter3x3(f, kSide, kSide); });
}
BENCHMARK(BM_MedianFilter3x3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MedianFilterReference(benchmark::State& state)
{
    runMedian(state, "median reference",
              [](uint16_t* f) { kernels::medianFilterReference(f, kSide, kSide, 1); });
}
// The reference filter is slow, so it runs a fixed two iterations instead of letting the library
// choose a count.
BENCHMARK(BM_MedianFilterReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_OpenCvMedianBlur3x3(benchmark::State& state)
{
    // cv::Mat takes a non-const pointer; the matrix wraps the shared frame without copying, and
    // medianBlur only reads it.
    const cv::Mat source(kSide, kSide, CV_16U, const_cast<uint16_t*>(sourceFrame().data()));
    // Allocated before the loop, so medianBlur writes into this buffer and no allocation is timed.
    cv::Mat result(kSide, kSide, CV_16U);
    Stopwatch watch;
    for (auto _ : state)
        watch.time([&] { cv::medianBlur(source, result, 3); });
    watch.record(state, "opencv medianBlur");
}
BENCHMARK(BM_OpenCvMedianBlur3x3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyFrame(benchmark::State& state)
{
    std::vector<uint16_t> frame(kPixels);
    Stopwatch watch;
    for (auto _ : state)
        watch.time([&] { std::memcpy(frame.data(), sourceFrame().data(), kFrameBytes); });
    watch.record(state, "memcpy frame");
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void runConvert(benchmark::State& state, const char* name, int shift, int brightness, int contrast)
{
    std::vector<uint8_t> display(kDisplayBytes);
    Stopwatch watch;
    for (auto _ : state)
        watch.time([&] {
            kernels::convertForDisplay(sourceFrame().data(), display.data(), kPixels, shift,
                                       brightness, contrast);
        });
    watch.record(state, name);
}

void BM_ConvertForDisplayPlain(benchmark::State& state)
{
    runConvert(state, "convert B0 C0", 7, 0, 0);
}
BENCHMARK(BM_ConvertForDisplayPlain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertForDisplayBrightnessContrast(benchmark::State& state)
{
    runConvert(state, "convert B C", 5, -1200, 35);
}
BENCHMARK(BM_ConvertForDisplayBrightnessContrast)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertForDisplayReference(benchmark::State& state)
{
    std::vector<uint8_t> display(kDisplayBytes);
    Stopwatch watch;
    for (auto _ : state)
        watch.time([&] {
            kernels::convertForDisplayReference(sourceFrame().data(), display.data(), kPixels, 5,
                                                -1200, 35);
        });
    watch.record(state, "convert reference B C");
}
BENCHMARK(BM_ConvertForDisplayReference)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_MemcpyDisplay(benchmark::State& state)
{
    std::vector<uint8_t> from(kDisplayBytes, 1), to(kDisplayBytes);
    Stopwatch watch;
    for (auto _ : state)
        watch.time([&] { std::memcpy(to.data(), from.data(), kDisplayBytes); });
    watch.record(state, "memcpy display");
}
BENCHMARK(BM_MemcpyDisplay)->Unit(benchmark::kMillisecond)->UseRealTime();

void printRatio(const char* what, const char* a, const char* b, double goal)
{
    const auto& t = times();
    // Skipped when either benchmark did not run (filtered out or skipped) or when the divisor's
    // times are zero, so no ratio divides by zero.
    if (!t.count(a) || !t.count(b) || t.at(b).mean <= 0 || t.at(b).fastest <= 0)
        return;
    const Times x = t.at(a), y = t.at(b);
    const double mean = x.mean / y.mean, fastest = x.fastest / y.fastest;
    // A goal of 0 or less prints no verdict; otherwise only the fastest ratio is judged, for
    // example 0.6 against 0.7 gives "goal met".
    const char* verdict = goal <= 0 ? "" : fastest <= goal ? "  goal met" : "  GOAL MISSED";
    std::printf("%-38s mean %7.3f x  fastest %7.3f x   (%s %.2f / %.2f ms, %s %.2f / %.2f ms)%s\n",
                what, mean, fastest, a, x.mean * 1e3, x.fastest * 1e3, b, y.mean * 1e3,
                y.fastest * 1e3, verdict);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Unknown flags end the program with status 1 before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The ratios come from times(), filled by record() during the run, so they can be printed only
    // after all benchmarks finish.
    std::printf("\nRatios (same run; the goals are judged on the fastest iterations):\n");
    printRatio("median fast / OpenCV (goal <= 0.7)", "median fast", "opencv medianBlur", 0.7);
    printRatio("median fast / memcpy frame", "median fast", "memcpy frame", 0);
    printRatio("median reference / fast", "median reference", "median fast", 0);
    printRatio("convert B0 C0 / memcpy (goal <= 1.5)", "convert B0 C0", "memcpy display", 1.5);
    printRatio("convert B C / memcpy (goal <= 1.5)", "convert B C", "memcpy display", 1.5);
    printRatio("convert reference / fast", "convert reference B C", "convert B C", 0);
    return 0;
}
