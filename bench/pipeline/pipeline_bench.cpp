// The console's work on one complete frame, from the receive buffer to the
// picture on the screen, beside memcpy of a frame: the whole normal frame as
// the frame pipeline runs it (every correction on, "G-Filter" and rotation 90
// included, the output written durably by the writer thread), the
// complete-frame handler alone, each stage alone, and a bright capture.
// "normal frame" runs frames back to back, from the complete frame's report to
// the picture painted: with both of the writer's buffers busy a frame waits
// for the oldest write, so the disk shows in it as it does in a long run. The
// handler's row starts each run with the writer idle and times the report's
// handler only: what the receive thread waits for. The stages are shown
// beside them, never summed for them. The calibration files are read from
// the page cache (and only when they change); the durable writes wait for
// the disk (fsync), as the console does. Drive C is a new folder under
// --folder PATH (else $VELA_BENCH_DIR, else the temporary folder), named with
// its file system before the table.
#include <QApplication>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app/vela_app.h"
#include "app/vela_dlg.h"
#include "bench/pipeline/calibration_folder.h"
#include "bench/support/bench_folder.h"
#include "bench/support/frame_copy_ratio.h"
#include "core/frame_geometry.h"
#include "correction/image_library.h"
#include "imaging/frame_files.h"
#include "kernels/frame_levels.h"
#include "kernels/median_filter.h"
#include "platform/scripted_services.h"
#include "resources/acquisition_ids.h"
#include "zelvar_master.h"

namespace {

using namespace acquisition_ids;

// A detector module that is never connected.
class NoDetector : public IDetectorModule {
public:
    int32_t Init_Network() override { return 0; }
    int32_t NetworkCallback(ZELVAR_EventHandler) override { return 0; }
    int32_t Connect(const char*, int32_t, const char*, const char*, int32_t) override { return -1; }
    int32_t Disconnect(int32_t) override { return 0; }
    int32_t ResetVision(int32_t) override { return 0; }
    int32_t RequestConfig(int32_t) override { return 0; }
    int32_t SetImageBuffer(int32_t, uint8_t*) override { return 0; }
    int32_t SetConfig(int32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                      uint32_t) override
    {
        return 0;
    }
    int32_t SetReadyCommand(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override
    {
        return 0;
    }
    int32_t SetNetwork(int32_t, const char*, const char*, const char*, const char*,
                       int32_t) override
    {
        return 0;
    }
};

// The console with its calibration folder, the phantom in the receive
// buffer, every correction and the G-Filter on, rotation 90.
std::filesystem::path g_folder;

struct Console {
    ScopedScriptedServices services; // a message box would otherwise wait for the operator
    NoDetector module;
    vd::FrameSynthesizer model{1};
    std::unique_ptr<CVelaDlg> window;
    std::string bright;
    std::vector<uint8_t> phantom = std::vector<uint8_t>(frame::kBufferBytes);
    std::vector<uint8_t> saved = std::vector<uint8_t>(frame::kBufferBytes);

    Console()
    {
        paths::setDriveCFolder(g_folder / "drive_c");
        bright = bench::layOutCalibration(model, 8000);
        window = std::make_unique<CVelaDlg>(module);
        CVelaApp::setMainWindow(window.get());
        window->Create(nullptr);
        window->show();
        CAcquisition& page = window->acquisitionPage();
        page.SetCheck(kIdGFilter, true);
        page.SendCommand(kIdRotate90);
        model.synthesize(vd::FrameRequest{}, reinterpret_cast<uint16_t*>(phantom.data()));
        std::memcpy(window->link().receiveBuffer(), phantom.data(), frame::kBufferBytes);
        std::memcpy(saved.data(), phantom.data(), frame::kBufferBytes);
    }
    ~Console()
    {
        window->ShutdownDetectorLink();
        window.reset();
        CVelaApp::setMainWindow(nullptr);
    }

    uint8_t* image() { return window->acquisitionPage().frames().image(); }
    // The working frame as it stands before the stage to be timed.
    void restoreImage() { std::memcpy(image(), saved.data(), frame::kBytes); }
    // The complete frame's report handled on the GUI thread, and nothing
    // else: its result is what the module waits for before the next frame.
    int32_t handleComplete(int32_t mode)
    {
        window->link().m_nAcqMode = mode;
        const int32_t total = int32_t(frame::kBytes);
        return window->framePipeline().HandleImageReport(
            ImageReport{1, total, total, 0, total, 0},
            window->acquisitionPage().ReadAcquisitionSettings());
    }
    // Before a timed handler: the writer thread idle and the last frame's
    // reports and paint done, as between two exposures of the console.
    void settle()
    {
        window->framePipeline().finishWrites();
        QCoreApplication::processEvents();
    }
    int32_t completeFrame(int32_t mode)
    {
        const int32_t result = handleComplete(mode);
        window->framePipeline().finishCorrection(); // corrected, shown, its file queued
        QCoreApplication::processEvents();          // the paint
        return result;
    }
};

// Built at the first benchmark that needs it, gone before the application.
std::unique_ptr<Console> g_console;

Console& console()
{
    if (!g_console)
        g_console = std::make_unique<Console>();
    return *g_console;
}

std::string inCalibration(const std::string& name)
{
    return calibration::InFolder(calibration::kCalibrationFolder, name);
}

void registerBenchmarks()
{
    bench::addTimed("normal frame: receive buffer to screen", [] {
        if (console().completeFrame(ACQ_NORMAL) != 0)
            std::fprintf(stderr, "the normal frame stopped at a calibration error\n");
    })->Iterations(8);
    // From the complete report's handler entry to its return: the frame
    // copied, its level found, the calibration data checked and the frame
    // handed to the correction thread. Each run starts with the correction
    // thread and the writer idle.
    bench::addTimed(
        "complete-frame handler (GUI thread)",
        [] {
            if (console().handleComplete(ACQ_NORMAL) != 0)
                std::fprintf(stderr, "the normal frame stopped at a calibration error\n");
        },
        [] { console().settle(); })
        ->Iterations(8);
    bench::addTimed("bright capture", [] { console().completeFrame(ACQ_BRIGHT); })->Iterations(8);

    // The stages of the normal frame, each on the received frame (what they
    // cost hardly depends on the values).
    const auto frame = [] { return console().image(); };
    const auto restore = [] { console().restoreImage(); };
    bench::addTimed("  copy of the receive buffer", [] {
        std::memcpy(console().image(), console().window->link().receiveBuffer(),
                    frame::kBufferBytes);
    });
    bench::addTimed("  histogram (90 % level)", [=] {
        benchmark::DoNotOptimize(kernels::normalLevel(reinterpret_cast<const uint16_t*>(frame())));
    });
    // The pipeline keeps the bright and dark frames and the map between
    // frames; these are what a frame costs when their files have changed.
    bench::addTimed("  read bright and dark (page cache), when changed", [] {
        CAcquisition& page = console().window->acquisitionPage();
        frame_files::ReadFrame(inCalibration(console().bright), page.frames().bright());
        frame_files::ReadFrame(inCalibration(calibration::kDarkName), page.frames().dark());
    });
    bench::addTimed(
        "  GainOffsetCorrection (kind 3)",
        [=] {
            CAcquisition& page = console().window->acquisitionPage();
            GainOffsetCorrection(frame(), page.frames().bright(), page.frames().dark(), 3);
        },
        restore);
    bench::addTimed(
        "  Implement_BPM",
        [=] {
            Implement_BPM(frame(),
                          paths::findExisting(inCalibration(calibration::kBpmName)).c_str());
        },
        restore);
    bench::addTimed(
        "  Implement_BPM, map changed (read again)",
        [=] {
            Implement_BPM(frame(),
                          paths::findExisting(inCalibration(calibration::kBpmName)).c_str());
        },
        [=] {
            console().restoreImage();
            // A new modification time makes it another map to the library.
            const std::string map =
                paths::findExisting(inCalibration(calibration::kBpmName)).string();
            ::utimensat(AT_FDCWD, map.c_str(), nullptr, 0);
        });
    bench::addTimed(
        "  G-Filter (3 x 3 median)",
        [=] {
            kernels::medianFilter3x3(reinterpret_cast<uint16_t*>(frame()), frame::kSide,
                                     frame::kSide);
        },
        restore);
    bench::addTimed(
        "  ran_no (2)", [=] { ran_no(frame(), 2); }, restore);
    bench::addTimed(
        "  sh_val", [=] { sh_val(frame()); }, restore);
    bench::addTimed(
        "  ran_no (2) and sh_val in one pass",
        [=] { zelvarMasterLibrary().ran_no_then_sh_val(frame(), 2); }, restore);
    bench::addTimed(
        "  AV", [=] { AV(frame()); }, restore);
    bench::addTimed(
        "  MY_Rotate (90)", [=] { MY_Rotate(frame(), 1); }, restore);
    bench::addTimed("  output write, durable (fsync)", [=] {
        if (!frame_files::WriteFrame("C:\\newimage.raw", frame()).ok())
            std::fprintf(stderr, "the output file could not be written\n");
    });
    // Beside it, what the same write costs without waiting for the disk.
    bench::addTimed("  (output write to the page cache only)", [=] {
        const std::string path = paths::toHostPath("C:\\cache_only.raw").string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, frame(), frame::kBytes) != ssize_t(frame::kBytes))
            std::fprintf(stderr, "the page cache write failed\n");
        if (fd >= 0)
            ::close(fd);
    });
    bench::addTimed("  convert and draw the whole frame", [] {
        ImageView& view = console().window->imageView();
        view.ConvertForDisplay(frame::kWholeFrame, 1);
        view.DrawImage();
        QCoreApplication::processEvents();
    });
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::optional<std::filesystem::path> parent = bench::takeFolderOption(argc, argv);
    QApplication app(argc, argv);
    g_folder = bench::benchFolder("pipeline_bench", parent);
    std::printf("drive C: %s\n", bench::describeFolder(g_folder).c_str());
    registerBenchmarks();
    const int result = bench::runMain(argc, argv);
    g_console.reset();
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
    return result;
}
