// Frames a second that the console sustains with the virtual detector
// sending back to back over loopback (as fast as loopback allows): each
// iteration is one exposure, from the "Acquisition" click to the frame
// corrected, rotated, written (durably) and on the screen; the next click
// follows at once. The detector runs in-process on its own threads, the
// console through the real module library. In the same run, the module
// library alone receives from a detector with the same options and
// registers, from its ready command to its complete report, and the program
// ends with the console's frames a second against the module's.
//
// Drive C is a new folder under --folder PATH (else $VELA_BENCH_DIR, else the
// temporary folder); the table names it with its file system.
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "bench/pipeline/calibration_folder.h"
#include "bench/pipeline/console_session.h"
#include "bench/support/bench_folder.h"
#include "bench/support/frame_copy_ratio.h"
#include "bench/support/module_frames.h"
#include "resources/acquisition_ids.h"
#include "resources/setting_ids.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kExposures = 12;
constexpr const char* kConsoleName = "console frame, click to screen";
constexpr const char* kModuleName = "module alone, ready to complete";

std::filesystem::path g_folder;
double g_consoleRate = 0;
double g_moduleRate = 0;

vd::ServerOptions detectorOptions()
{
    vd::ServerOptions options;
    options.seed = 1;
    return options;
}

void BM_ModuleAloneBackToBack(benchmark::State& state)
{
    vd::VirtualDetector detector(detectorOptions());
    if (!detector.start()) {
        state.SkipWithError("cannot start the virtual detector");
        return;
    }
    detector.synthesizer(); // its panel made before the clock starts, as for the console
    g_moduleRate = bench::receiveModuleFrames(state, detector.port(), kModuleName, true);
}

void BM_ConsoleFramesBackToBack(benchmark::State& state)
{
    bench::ConsoleSession console(g_folder / "drive_c", detectorOptions());
    std::string error;
    if (!console.start(
            [](const vd::FrameSynthesizer& model) { bench::layOutCalibration(model, 8000); },
            &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    CVelaDlg& window = console.window();
    window.settingPage().SetDlgItemText(setting_ids::kIdExposePeriod, "2500");
    window.acquisitionPage().SetCheck(acquisition_ids::kIdGFilter, true);
    window.acquisitionPage().SendCommand(acquisition_ids::kIdRotate90);
    const auto start = Clock::now();
    int frames = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        window.acquisitionPage().SendCommand(acquisition_ids::kIdAcquisition);
        if (!bench::pumpUntil([&] { return console.logged("Recv Image Success") > frames; })) {
            state.SkipWithError("no frame arrived");
            break;
        }
        ++frames;
        bench::recordIteration(state, kConsoleName,
                               std::chrono::duration<double>(Clock::now() - t0).count());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    g_consoleRate = frames / seconds;
    state.counters["frames_per_second"] = g_consoleRate;
    std::printf("console: %d frames in %.2f s, %.2f frames a second; boxes: %d\n", frames, seconds,
                g_consoleRate, int(console.boxes().shown().size()));
}

BENCHMARK(BM_ModuleAloneBackToBack)
    ->UseManualTime()
    ->Iterations(kExposures)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleFramesBackToBack)
    ->UseManualTime()
    ->Iterations(kExposures)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::optional<std::filesystem::path> parent = bench::takeFolderOption(argc, argv);
    QApplication app(argc, argv);
    g_folder = bench::benchFolder("console_fps", parent);
    std::printf("drive C: %s\n", bench::describeFolder(g_folder).c_str());
    bench::addComparison(kConsoleName, kModuleName);
    const int status = bench::runMain(argc, argv);
    if (g_consoleRate > 0 && g_moduleRate > 0)
        std::printf("console %.2f frames a second, module alone %.2f: console / module %.2f "
                    "(goal at least 0.8)\n",
                    g_consoleRate, g_moduleRate, g_consoleRate / g_moduleRate);
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
    return status;
}
