// archive_bench - what leaving the console costs for one 3072 x 3072 frame:
// export to TIFF, PNG and DICOM (encoding and the durable write), and one
// C-STORE of the DICOM file to Orthanc on loopback, each reported as a
// multiple of writing the raw file as the console does ("x_raw": fopen,
// fwrite, fclose), measured in the same run. x_raw_min is the fastest
// iteration. The durable raw write shows what the flush to disk alone adds.
//
// The C-STORE starts its own Orthanc, so run the benchmark in a namespace
// with only loopback: scripts/in-loopback-netns.sh build/bin/archive_bench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive_io/dicom_export.h"
#include "archive_io/durable_write.h"
#include "archive_io/pacs_client.h"
#include "archive_io/png_export.h"
#include "archive_io/tiff_export.h"
#include "orthanc_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A corrected frame: a smooth image with detector noise, 15 bits.
const std::vector<std::uint16_t>& frame()
{
    static const std::vector<std::uint16_t> pixels = [] {
        std::mt19937 random(1);
        std::normal_distribution<double> noise(0, 80);
        std::vector<std::uint16_t> p(archive::kFramePixels);
        for (int y = 0; y < archive::kFrameSide; ++y)
            for (int x = 0; x < archive::kFrameSide; ++x) {
                const double level = 9000 + 6000 * std::sin(x / 400.0) * std::cos(y / 300.0);
                p[std::size_t(y) * archive::kFrameSide + x] =
                    std::uint16_t(std::clamp(level + noise(random), 0.0, 32767.0));
            }
        return p;
    }();
    return pixels;
}

archive::FrameImage image()
{
    return {frame(), archive::kFrameSide, archive::kFrameSide};
}

const fs::path& scratch()
{
    static const fs::path folder = [] {
        char name[] = "/tmp/archive_bench.XXXXXX";
        return fs::path(::mkdtemp(name));
    }();
    return folder;
}

void writeRaw(const fs::path& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr
        || std::fwrite(frame().data(), 1, archive::kFrameBytes, file) != archive::kFrameBytes)
        std::abort();
    std::fclose(file);
}

// Writing the raw file, the unit of every ratio: the best of several.
double rawSeconds()
{
    static const double seconds = [] {
        double best = 1e9;
        for (int k = 0; k < 10; ++k) {
            const auto t0 = Clock::now();
            writeRaw(scratch() / "unit.raw");
            best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
        }
        return best;
    }();
    return seconds;
}

// Times op() per iteration, after prepare() outside the timed part; both
// return false on failure.
template <class Op, class Prepare>
void timed(benchmark::State& state, Op op, Prepare prepare)
{
    double total = 0, best = 1e9;
    for (auto _ : state) {
        if (!prepare()) {
            state.SkipWithError("the preparation failed");
            return;
        }
        const auto t0 = Clock::now();
        if (!op()) {
            state.SkipWithError("the operation failed");
            return;
        }
        const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(dt);
        total += dt;
        best = std::min(best, dt);
    }
    state.counters["x_raw"] = total / double(state.iterations()) / rawSeconds();
    state.counters["x_raw_min"] = best / rawSeconds();
}

template <class Op>
void timed(benchmark::State& state, Op op)
{
    timed(state, op, [] { return true; });
}

void BM_RawFile(benchmark::State& state)
{
    timed(state, [] {
        writeRaw(scratch() / "frame.raw");
        return true;
    });
}

void BM_RawFileDurable(benchmark::State& state)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame().data());
    timed(state, [&] {
        return archive::writeFileDurably(scratch() / "frame.raw", {bytes, archive::kFrameBytes})
            .ok();
    });
}

void BM_ExportTiff(benchmark::State& state)
{
    timed(state, [] { return archive::exportTiff(image(), scratch() / "frame.tiff").ok(); });
}

void BM_ExportPng(benchmark::State& state)
{
    timed(state, [] { return archive::exportPng(image(), scratch() / "frame.png").ok(); });
}

archive::DicomImageInfo dicomInfo()
{
    archive::DicomImageInfo info;
    if (!archive::completeDicomImageInfo(info).ok())
        std::abort();
    return info;
}

void BM_ExportDicom(benchmark::State& state)
{
    archive::DicomImageInfo info = dicomInfo();
    timed(state, [&] { return archive::exportDicom(image(), info, scratch() / "frame.dcm").ok(); });
}

void BM_CStoreToOrthanc(benchmark::State& state)
{
    std::string error;
    const auto orthanc =
        orthanc_test::OrthancServer::start(scratch() / "orthanc", {}, false, error);
    if (!orthanc) {
        state.SkipWithError(error.c_str());
        return;
    }
    archive::PacsConnection connection;
    connection.host = "127.0.0.1";
    connection.port = orthanc->ports().dicom;
    connection.calledAeTitle = orthanc_test::kAeTitle;
    const fs::path file = scratch() / "store.dcm";
    // A new instance for every store, written outside the timed part, so that
    // the archive stores each one rather than finding it already there.
    timed(
        state,
        [&] {
            return archive::storeToPacs(connection, {file}).front().outcome
                == archive::StoreOutcome::Accepted;
        },
        [&] { return archive::exportDicom(image(), dicomInfo(), file).ok(); });
}

BENCHMARK(BM_RawFile)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFileDurable)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportTiff)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportPng)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportDicom)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CStoreToOrthanc)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("writing the raw file (%zu bytes): %.3f ms\n", archive::kFrameBytes,
                rawSeconds() * 1e3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);
    return 0;
}
