// Frames a second that the console sustains with the virtual detector
// sending back to back over loopback: each iteration is one exposure, from
// the "Acquisition" click to the console answering the module's complete
// report; the next click follows at once, while the frame is corrected on
// its own thread, shown and written durably by the writer thread. The rate
// runs from the first click to the last frame shown and on disk. Beside it
// each frame's click to its picture on screen. The detector runs in-process on its own threads, the
// console through the real module library. In the same run, the module
// library alone receives from a detector with the same options and
// registers, from its ready command to its complete report.
//
// Both are run twice: with the detector as fast as loopback allows
// ("unpaced"), and paced as a panel on a 1 Gbit/s link delivers (the
// detector's pace-gbit). The detector repeats a noise cycle of two frames, so
// that it only sends, as a panel does, and takes no core from the console.
// The program ends with the console's frames a second against the module's
// for each, the load average after each, and what the complete-frame handler
// cost on the GUI thread: it is timed as the event loop runs it (from the
// handler's entry to its return), in copies of a frame.
//
// Drive C is a new folder under --folder PATH (else $VELA_BENCH_DIR, else the
// temporary folder); the table names it with its file system. --exposures N
// sets the exposures of each run (12).
#include <QApplication>
#include <QEvent>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "bench/pipeline/calibration_folder.h"
#include "bench/pipeline/console_session.h"
#include "bench/support/bench_folder.h"
#include "bench/support/frame_copy_ratio.h"
#include "bench/support/module_frames.h"
#include "resources/acquisition_ids.h"
#include "resources/setting_ids.h"

namespace {

using Clock = std::chrono::steady_clock;

int g_exposures = 12;

// The two ways the detector sends: index 0 unpaced, 1 at 1 Gbit/s.
struct Pace {
    const char* title;
    const char* moduleName;
    const char* consoleName;
    const char* handlerName;
    const char* screenName;
    bool gbit;
    double moduleRate = 0;
    double consoleRate = 0;
    std::string loadAfterModule;
    std::string loadAfterConsole;
};
Pace g_paces[2] = {
    {"unpaced", "module alone, ready to complete", "console frame, click to next click",
     "  its complete-frame handler (GUI thread)", "  its click to the frame on screen", false},
    {"paced 1 Gbit/s", "module alone 1 Gbit/s, ready to complete",
     "console frame 1 Gbit/s, click to next click", "  its complete-frame handler, 1 Gbit/s",
     "  its click to the frame on screen, 1 Gbit/s", true},
};

std::filesystem::path g_folder;

// The console being measured: the complete-frame handler is the GUI thread's
// event during which the log gains "Recv Image Success" (logged as it starts).
bench::ConsoleSession* g_timedConsole = nullptr;
const char* g_handlerName = nullptr;
const char* g_screenName = nullptr;

// The last click, and the click of the frame being corrected: the next
// click comes while it is.
Clock::time_point g_clicked;
Clock::time_point g_correctingClicked;

// After an event or the final finish: when the corrected frame took the
// working frame's place and was drawn, its click-to-screen time.
void recordScreenTime(bool correctedBefore, const FramePipeline& pipeline)
{
    if (!correctedBefore && pipeline.workingFrame().corrected)
        bench::recordSeconds(
            g_screenName,
            std::chrono::duration<double>(Clock::now() - g_correctingClicked).count());
}

class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        bench::ConsoleSession* console = g_timedConsole;
        if (console == nullptr || event->type() != QEvent::MetaCall)
            return QApplication::notify(receiver, event);
        const FramePipeline& pipeline = console->window().framePipeline();
        const bool timesHandler = receiver == &console->window();
        const int before = timesHandler ? console->logged("Recv Image Success") : 0;
        const bool correctedBefore = pipeline.workingFrame().corrected;
        const auto t0 = Clock::now();
        const bool handled = QApplication::notify(receiver, event);
        const auto t1 = Clock::now();
        if (timesHandler && console->logged("Recv Image Success") > before) {
            bench::recordSeconds(g_handlerName, std::chrono::duration<double>(t1 - t0).count());
            g_correctingClicked = g_clicked;
        }
        // The corrected frame may be put in place in this event: the
        // correction thread's report, or the next frame's first report,
        // which waits for it.
        recordScreenTime(correctedBefore, pipeline);
        return handled;
    }
};

vd::ServerOptions detectorOptions(bool gbit)
{
    vd::ServerOptions options;
    options.seed = 1;
    options.paceGbit = gbit;
    // A real panel makes its frames in its own electronics, at no cost to the
    // console's cores; the virtual detector in this process would take a core
    // to make each frame's noise ahead. With a cycle of two noise frames,
    // made once, it only sends, as a panel does.
    options.noiseCycle = 2;
    return options;
}

void BM_ModuleAloneBackToBack(benchmark::State& state)
{
    Pace& pace = g_paces[state.range(0)];
    vd::VirtualDetector detector(detectorOptions(pace.gbit));
    if (!detector.start()) {
        state.SkipWithError("cannot start the virtual detector");
        return;
    }
    detector.synthesizer(); // its panel made before the clock starts, as for the console
    pace.moduleRate = bench::receiveModuleFrames(state, detector.port(), pace.moduleName, true);
    pace.loadAfterModule = bench::loadAverage();
}

void BM_ConsoleFramesBackToBack(benchmark::State& state)
{
    Pace& pace = g_paces[state.range(0)];
    bench::ConsoleSession console(g_folder / "drive_c", detectorOptions(pace.gbit));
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
    g_handlerName = pace.handlerName;
    g_screenName = pace.screenName;
    g_timedConsole = &console;
    const auto start = Clock::now();
    int frames = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        g_clicked = t0;
        window.acquisitionPage().SendCommand(acquisition_ids::kIdAcquisition);
        if (!bench::pumpUntil([&] { return console.logged("Recv Image Success") > frames; })) {
            state.SkipWithError("no frame arrived");
            break;
        }
        ++frames;
        bench::recordIteration(state, pace.consoleName,
                               std::chrono::duration<double>(Clock::now() - t0).count());
    }
    // The last frame corrected, shown and durably written, as at QUIT: the
    // rate counts every frame whole.
    const bool correctedBefore = window.framePipeline().workingFrame().corrected;
    window.framePipeline().finishWrites();
    recordScreenTime(correctedBefore, window.framePipeline());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    g_timedConsole = nullptr;
    pace.consoleRate = frames / seconds;
    pace.loadAfterConsole = bench::loadAverage();
    state.counters["frames_per_second"] = pace.consoleRate;
    std::printf("console %s: %d frames in %.2f s, %.2f frames a second; boxes: %d\n", pace.title,
                frames, seconds, pace.consoleRate, int(console.boxes().shown().size()));
}

void registerBenchmarks()
{
    // The module alone, then the console, for each pace: each pair close
    // together in time, so that both meet about the same load.
    for (int pace : {0, 1}) {
        benchmark::RegisterBenchmark("BM_ModuleAloneBackToBack", BM_ModuleAloneBackToBack)
            ->Arg(pace)
            ->UseManualTime()
            ->Iterations(g_exposures)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_ConsoleFramesBackToBack", BM_ConsoleFramesBackToBack)
            ->Arg(pace)
            ->UseManualTime()
            ->Iterations(g_exposures)
            ->Unit(benchmark::kMillisecond);
        bench::addComparison(g_paces[pace].consoleName, g_paces[pace].moduleName);
    }
}

// Takes "--exposures N" out of the arguments; false when N is not a count.
bool takeExposuresOption(int& argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--exposures") != 0)
            continue;
        char* end = nullptr;
        const long n = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : 0;
        if (end == nullptr || *end != '\0' || n < 1 || n > 100000)
            return false;
        g_exposures = int(n);
        for (int k = i; k + 2 <= argc; ++k)
            argv[k] = argv[k + 2];
        argc -= 2;
        return true;
    }
    return true;
}

void printSummary()
{
    double best = 0, median = 0;
    std::size_t runs = 0;
    double copyBest = 0, copyMedian = 0;
    bench::frameCopySeconds(&copyBest, &copyMedian);
    for (const Pace& pace : g_paces) {
        if (bench::recordedSeconds(pace.handlerName, &best, &median, &runs))
            std::printf("%s: complete-frame handler on the GUI thread, %zu frames: best %.2f, "
                        "median %.2f frame copies (goal at most 25)\n",
                        pace.title, runs, best / copyBest, median / copyMedian);
        if (bench::recordedSeconds(pace.screenName, &best, &median, &runs))
            std::printf("%s: click to the corrected frame on screen, %zu frames: best %.1f ms, "
                        "median %.1f ms\n",
                        pace.title, runs, best * 1e3, median * 1e3);
        if (pace.consoleRate > 0 && pace.moduleRate > 0)
            std::printf("%s: console %.2f frames a second, module alone %.2f: console / module "
                        "%.2f (goal at least 0.8); after the module: %s; after the console: %s\n",
                        pace.title, pace.consoleRate, pace.moduleRate,
                        pace.consoleRate / pace.moduleRate, pace.loadAfterModule.c_str(),
                        pace.loadAfterConsole.c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::optional<std::filesystem::path> parent = bench::takeFolderOption(argc, argv);
    if (!takeExposuresOption(argc, argv)) {
        std::fprintf(stderr, "console_fps_bench: --exposures takes a count from 1 to 100000\n");
        return 2;
    }
    TimingApplication app(argc, argv);
    g_folder = bench::benchFolder("console_fps", parent);
    std::printf("drive C: %s\n", bench::describeFolder(g_folder).c_str());
    registerBenchmarks();
    const int status = bench::runMain(argc, argv);
    printSummary();
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
    return status;
}
