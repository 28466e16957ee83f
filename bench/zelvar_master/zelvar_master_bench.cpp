// zelvar_master_bench - the library's operations on the full 3072 x 3072
// frame, each reported as a multiple of one copy of the frame ("x_copy"),
// measured in the same run. Goals: GainOffsetCorrection kind 3 <= 4,
// MY_Rotate 1 <= 6, Implement_BPM <= 3 plus the map read, ran_no, sh_val and
// AV <= 5 each, the correction chain of a normal acquisition <= 20.
//
// In-place operations get a fresh copy of the input before every iteration,
// outside the timed part.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "kernels/bad_pixels.h"
#include "kernels/frame.h"
#include "kernels/median_filter.h"
#include "zelvar_master.h"

namespace {

using Clock = std::chrono::steady_clock;
using Plane = std::vector<uint16_t>;

struct Inputs {
    Plane raw, bright, dark, map, work, spare;
    std::string mapPath;
};

Plane detectorLike(uint32_t seed, double level, double sigma)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(level, sigma);
    Plane p(kernels::kFramePixels);
    for (auto& v : p)
        v = uint16_t(std::clamp(noise(rng), 0.0, 16383.0));
    return p;
}

Inputs& inputs()
{
    static Inputs in = [] {
        Inputs s;
        s.raw = detectorLike(1, 5000, 60);
        s.bright = detectorLike(2, 9000, 80);
        s.dark = detectorLike(3, 800, 10);
        s.map.assign(kernels::kFramePixels, 0);
        std::mt19937 rng(4);
        for (int k = 0; k < 10000; ++k)
            s.map[rng() % kernels::kFramePixels] = 1; // about 0.1 percent
        for (int row : {512, 1024, 1536, 2048, 2560})
            std::fill_n(s.map.begin() + std::size_t(row) * kernels::kFrameSide, kernels::kFrameSide,
                        1);
        for (int y = 0; y < kernels::kFrameSide; ++y)
            s.map[std::size_t(y) * kernels::kFrameSide + 1777] = 1;
        char path[] = "/tmp/zelvar_master_bench_map.XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd < 0
            || ::write(fd, s.map.data(), kernels::kFrameBytes) != ssize_t(kernels::kFrameBytes))
            std::abort();
        ::close(fd);
        s.mapPath = path;
        s.work = s.raw;
        s.spare = s.raw;
        return s;
    }();
    return in;
}

// CPU time of the whole process, all threads.
double processCpuSeconds()
{
    timespec t;
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One frame copy, the unit of every ratio: the best of several, after the
// buffers have been touched so no page fault is counted.
double copySeconds()
{
    static const double seconds = [] {
        Inputs& in = inputs();
        double best = 1e9;
        for (int k = 0; k < 30; ++k) {
            const auto t0 = Clock::now();
            std::memcpy(in.spare.data(), in.raw.data(), kernels::kFrameBytes);
            benchmark::ClobberMemory();
            best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
        }
        return best;
    }();
    return seconds;
}

// Times op() per iteration, refreshing the work frame beforehand with
// refresh(), and reports as multiples of one frame copy: the mean (x_copy,
// the goal's measure), the fastest iteration (x_copy_min, what the code costs
// when no other process competes for the cores) and the CPU time of all
// threads (x_copy_cpu: the work, which on an idle machine is spread over the
// cores; robust when the machine is busy).
template <class Refresh, class Op>
void timed(benchmark::State& state, Refresh refresh, Op op)
{
    double total = 0, best = 1e9, cpu = 0;
    for (auto _ : state) {
        refresh();
        const double c0 = processCpuSeconds();
        const auto t0 = Clock::now();
        op();
        benchmark::ClobberMemory();
        const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
        cpu += processCpuSeconds() - c0;
        state.SetIterationTime(dt);
        total += dt;
        best = std::min(best, dt);
    }
    const double n = double(state.iterations());
    state.counters["x_copy"] = total / n / copySeconds();
    state.counters["x_copy_min"] = best / copySeconds();
    state.counters["x_copy_cpu"] = cpu / n / copySeconds();
}

uint8_t* workBytes()
{
    return reinterpret_cast<uint8_t*>(inputs().work.data());
}
void freshRaw()
{
    std::memcpy(inputs().work.data(), inputs().raw.data(), kernels::kFrameBytes);
}
void nothing() { }

void BM_FrameCopy(benchmark::State& state)
{
    Inputs& in = inputs();
    timed(state, nothing,
          [&] { std::memcpy(in.spare.data(), in.raw.data(), kernels::kFrameBytes); });
}

void BM_GainOffsetCorrection(benchmark::State& state)
{
    Inputs& in = inputs();
    const int kind = int(state.range(0));
    timed(state, freshRaw, [&] {
        GainOffsetCorrection(workBytes(), reinterpret_cast<uint8_t*>(in.bright.data()),
                             reinterpret_cast<uint8_t*>(in.dark.data()), kind);
    });
}

void BM_Implement_BPM(benchmark::State& state)
{
    timed(state, freshRaw, [&] { Implement_BPM(workBytes(), inputs().mapPath.c_str()); });
}

void BM_BadPixelMapRead(benchmark::State& state)
{
    Inputs& in = inputs();
    timed(state, nothing, [&] { kernels::readBadPixelMap(in.mapPath.c_str(), in.spare.data()); });
}

void BM_BadPixelCorrectionWithoutRead(benchmark::State& state)
{
    Inputs& in = inputs();
    timed(state, freshRaw, [&] {
        kernels::badPixelCorrection(in.work.data(), in.map.data(), kernels::kFrameSide,
                                    kernels::kFrameSide, 0);
    });
}

void BM_ran_no(benchmark::State& state)
{
    timed(state, freshRaw, [&] { ran_no(workBytes(), int(state.range(0))); });
}

void BM_sh_val(benchmark::State& state)
{
    timed(state, freshRaw, [&] { sh_val(workBytes()); });
}

void BM_AV(benchmark::State& state)
{
    timed(state, freshRaw, [&] { AV(workBytes()); });
}

void BM_MY_Rotate(benchmark::State& state)
{
    const int code = int(state.range(0));
    timed(state, nothing, [&] { MY_Rotate(workBytes(), code); });
}

void BM_MedianFilter3x3(benchmark::State& state)
{
    timed(state, freshRaw, [&] {
        kernels::medianFilter3x3(inputs().work.data(), kernels::kFrameSide, kernels::kFrameSide, 0);
    });
}

// The corrections of a normal acquisition, in the console's order.
void BM_NormalAcquisitionChain(benchmark::State& state)
{
    Inputs& in = inputs();
    timed(state, freshRaw, [&] {
        GainOffsetCorrection(workBytes(), reinterpret_cast<uint8_t*>(in.bright.data()),
                             reinterpret_cast<uint8_t*>(in.dark.data()), 3);
        Implement_BPM(workBytes(), in.mapPath.c_str());
        ran_no(workBytes(), 2);
        sh_val(workBytes());
        AV(workBytes());
    });
}

void BM_OpenCV_rotate90(benchmark::State& state)
{
    Inputs& in = inputs();
    const cv::Mat src(kernels::kFrameSide, kernels::kFrameSide, CV_16UC1, in.raw.data());
    cv::Mat dst(kernels::kFrameSide, kernels::kFrameSide, CV_16UC1, in.spare.data());
    timed(state, nothing, [&] { cv::rotate(src, dst, cv::ROTATE_90_CLOCKWISE); });
}

void BM_OpenCV_medianBlur3(benchmark::State& state)
{
    Inputs& in = inputs();
    const cv::Mat src(kernels::kFrameSide, kernels::kFrameSide, CV_16UC1, in.raw.data());
    cv::Mat dst(kernels::kFrameSide, kernels::kFrameSide, CV_16UC1, in.spare.data());
    timed(state, nothing, [&] { cv::medianBlur(src, dst, 3); });
}

BENCHMARK(BM_FrameCopy)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GainOffsetCorrection)
    ->Arg(2)
    ->Arg(1)
    ->Arg(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Implement_BPM)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BadPixelMapRead)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BadPixelCorrectionWithoutRead)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ran_no)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sh_val)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AV)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MY_Rotate)->Arg(1)->Arg(2)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_rotate90)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedianFilter3x3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_medianBlur3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalAcquisitionChain)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("one frame copy (%zu bytes): %.3f ms\n", kernels::kFrameBytes, copySeconds() * 1e3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(inputs().mapPath.c_str());
    return 0;
}
