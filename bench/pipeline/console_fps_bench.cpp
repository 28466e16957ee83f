// Frames a second that the console sustains with the virtual detector
// sending back to back over loopback (as fast as loopback allows): each
// iteration is one exposure, from the "Acquisition" click to the frame
// corrected, rotated, written (durably) and on the screen; the next click
// follows at once. The detector runs in-process on its own threads, the
// console through the real module library.
#include <QApplication>
#include <QTableWidget>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <memory>

#include "app/vela_app.h"
#include "app/vela_dlg.h"
#include "bench/pipeline/calibration_folder.h"
#include "bench/support/frame_copy_ratio.h"
#include "detector/zelvar_module_adapter.h"
#include "detector_server.h"
#include "imaging/acquisition_ids.h"
#include "platform/scripted_services.h"
#include "registers/setting_ids.h"

namespace {

using Clock = std::chrono::steady_clock;

int logged(CVelaDlg& window, const QString& text)
{
    int count = 0;
    const QTableWidget* list = window.eventLog().list();
    for (int row = 0; row < list->rowCount(); ++row)
        count += list->item(row, 1) != nullptr && list->item(row, 1)->text() == text;
    return count;
}

bool pumpUntil(const std::function<bool()>& condition)
{
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

void BM_ConsoleFramesBackToBack(benchmark::State& state)
{
    QTemporaryDir root;
    paths::setDriveCFolder(std::filesystem::path(root.path().toStdString()) / "drive_c");
    vd::ServerOptions options;
    options.seed = 1;
    vd::VirtualDetector detector(options);
    std::string error;
    if (!detector.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    bench::layOutCalibration(detector.synthesizer(), 8000);
    ScopedScriptedServices services;
    ZelvarModule module;
    CVelaApp::setProposedDetector({"127.0.0.1", QString::number(detector.port())});
    auto window = std::make_unique<CVelaDlg>(module);
    CVelaApp::setMainWindow(window.get());
    window->Create(nullptr);
    window->show();
    if (!pumpUntil([&] { return logged(*window, "Detector Init Success") > 0; })) {
        state.SkipWithError("the detector did not come up");
    } else {
        window->settingPage().SetDlgItemText(setting_ids::kIdExposePeriod, "2500");
        window->acquisitionPage().SetCheck(acquisition_ids::kIdGFilter, true);
        window->acquisitionPage().SendCommand(acquisition_ids::kIdRotate90);
        const auto start = Clock::now();
        int frames = 0;
        for (auto _ : state) {
            const auto t0 = Clock::now();
            window->acquisitionPage().SendCommand(acquisition_ids::kIdAcquisition);
            if (!pumpUntil([&] { return logged(*window, "Recv Image Success") > frames; })) {
                state.SkipWithError("no frame arrived");
                break;
            }
            ++frames;
            bench::recordIteration(state, "console frame, click to screen",
                                   std::chrono::duration<double>(Clock::now() - t0).count());
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["frames_per_second"] = frames / seconds;
        std::printf("console: %d frames in %.2f s, %.2f frames a second; boxes: %d\n", frames,
                    seconds, frames / seconds, int(services.boxes().shown().size()));
    }
    window->ShutdownDetectorLink();
    window.reset();
    CVelaApp::setMainWindow(nullptr);
    CVelaApp::setProposedDetector({});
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
