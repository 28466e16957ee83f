// Frames a second that the console sustains with the virtual detector
// sending back to back over loopback (as fast as loopback allows): each
// iteration is one exposure, from the "Acquisition" click to the frame
// corrected, rotated, written (durably) and on the screen; the next click
// follows at once. The detector runs in-process on its own threads, the
// console through the real module library.
#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

#include "bench/pipeline/calibration_folder.h"
#include "bench/pipeline/console_session.h"
#include "bench/support/frame_copy_ratio.h"
#include "imaging/acquisition_ids.h"
#include "registers/setting_ids.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_ConsoleFramesBackToBack(benchmark::State& state)
{
    QTemporaryDir root;
    vd::ServerOptions options;
    options.seed = 1;
    bench::ConsoleSession console(std::filesystem::path(root.path().toStdString()) / "drive_c",
                                  options);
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
        bench::recordIteration(state, "console frame, click to screen",
                               std::chrono::duration<double>(Clock::now() - t0).count());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["frames_per_second"] = frames / seconds;
    std::printf("console: %d frames in %.2f s, %.2f frames a second; boxes: %d\n", frames, seconds,
                frames / seconds, int(console.boxes().shown().size()));
}
BENCHMARK(BM_ConsoleFramesBackToBack)
    ->UseManualTime()
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return bench::runMain(argc, argv);
}
