// The long run: exposures back to back through the console's own code path
// (the main window, the real module library, the virtual detector
// in-process on loopback), with every correction on: gain and offset from a
// calibration folder of several bright levels, the bad pixel map, "G-Filter",
// the library's noise passes and a rotation of 90 degrees, each frame written
// (durably) to drive C and shown. It prints frames a second overall and per
// block of 100, the failed frames, and the process's memory, descriptors and
// threads after start-up, once warm and at the end, as one table.
//
// Every frame is checked whole: the detector repeats its noise every two
// frames, so the output file of each frame must equal, bit for bit, one of two
// references computed once through the correction chain directly; the file is
// then deleted, so the next frame must write its own. A frame fails when it
// does not arrive in time, when the log shows anything but "Ready On",
// "Recv Image Success" and "Saved: " with the output file, when a message box opens, or when its
// file is missing or differs. The run goes on after a failure.
//
// Exit status: 0 when no frame failed and the process did not grow from warm
// to the end by more than kAllowedGrowthFrames frames of memory (nor by more
// than kAllowedGrowthHandles descriptors or threads); 1 otherwise; 2 for a bad
// command line.
//
// Drive C lives in a fresh folder under --folder PATH (else $VELA_BENCH_DIR,
// else the temporary folder; bench_folder.h), which the table names with its
// file system: on a disk the durable write waits for it, as in the clinic.
// The rate is given for all exposures and without the warm-up ones.
#include <QApplication>
#include <QTableWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/pipeline/calibration_folder.h"
#include "bench/pipeline/console_session.h"
#include "bench/support/bench_folder.h"
#include "core/frame_geometry.h"
#include "correction/correct_frame.h"
#include "imaging/frame_files.h"
#include "kernels/frame_levels.h"
#include "resources/acquisition_ids.h"
#include "resources/setting_ids.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace acquisition_ids;

constexpr int kWarmExposures = 10;
constexpr int kBlockExposures = 100;
constexpr auto kFrameTimeOut = std::chrono::seconds(30);
// Two noises, so that a frame left over from the exposure before fails too.
constexpr uint32_t kNoiseCycle = 2;
constexpr int32_t kExposePeriodMs = 2500;
constexpr int kRotationCode = 1; // 90 degrees, "Rotate 90"
// Brights at about a half, one and one and a half times the frames' dose.
const std::vector<int32_t> kBrightExposuresMs{1250, 2500, 3750};
// The console allocates its frame buffers once; the library's map buffer and
// the file reads come and go with each frame, and the allocator may keep one
// or two such frame-sized blocks rather than give them back. A leak of even
// one percent of a frame per exposure grows ten frames over 1,000.
constexpr double kAllowedGrowthFrames = 2.0;
// A descriptor or thread leaked per exposure shows as hundreds; a couple more
// is Qt or the detector starting a helper late.
constexpr int kAllowedGrowthHandles = 2;
constexpr double kMiB = 1024.0 * 1024.0;

struct Options {
    int exposures = 1000;
    bool viewer = false;
};

std::optional<Options> parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--viewer") {
            options.viewer = true;
        } else if (arg == "--exposures" && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 1 || n > 1000000)
                return std::nullopt;
            options.exposures = int(n);
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// What the kernel says of this process at one moment.
struct ProcessFacts {
    double rssMiB = 0; // VmRSS: resident now
    double hwmMiB = 0; // VmHWM: the most ever resident
    int threads = 0;
    int descriptors = 0;
};

ProcessFacts processFacts()
{
    ProcessFacts facts;
    {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            const auto value = [&] { return std::atof(line.c_str() + line.find(':') + 1); };
            if (line.rfind("VmRSS:", 0) == 0)
                facts.rssMiB = value() / 1024.0; // kB
            else if (line.rfind("VmHWM:", 0) == 0)
                facts.hwmMiB = value() / 1024.0;
            else if (line.rfind("Threads:", 0) == 0)
                facts.threads = int(value());
        }
    }
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++facts.descriptors;
    --facts.descriptors; // the one the iterator itself held open
    return facts;
}

// The output file each noise of the detector must give: the frame the
// detector sends, made here by the same panel model, corrected through the
// correction chain directly (correction/correct_frame.h), apart from the
// pipeline's choice of bright frame, its reads and its settings.
std::vector<std::vector<uint8_t>> referenceOutputs(const vd::FrameSynthesizer& model,
                                                   const std::vector<int>& brightLevels)
{
    using namespace calibration;
    const auto readFrame = [](const std::string& path) {
        std::vector<uint8_t> frame(frame::kBufferBytes);
        if (!frame_files::ReadFrame(path, frame.data()))
            std::fprintf(stderr, "long_run: cannot read %s\n", path.c_str());
        return frame;
    };
    std::vector<uint8_t> dark = readFrame(InFolder(kCalibrationFolder, kDarkName));
    const std::string map = paths::findExisting(InFolder(kCalibrationFolder, kBpmName)).string();

    std::vector<std::vector<uint8_t>> outputs;
    for (uint32_t noise = 0; noise < kNoiseCycle; ++noise) {
        vd::FrameRequest request;
        request.frameNumber = noise;
        request.exposurePeriodMs = kExposePeriodMs;
        std::vector<uint8_t> frame(frame::kBufferBytes);
        auto* pixels = reinterpret_cast<uint16_t*>(frame.data());
        model.synthesize(request, pixels);

        const int level = kernels::normalLevel(pixels);
        const int nearest =
            *std::min_element(brightLevels.begin(), brightLevels.end(), [&](int a, int b) {
                return std::abs(a - level) < std::abs(b - level);
            });
        std::vector<uint8_t> bright =
            readFrame(InFolder(kCalibrationFolder, BrightFileName(nearest).toStdString()));

        correction::correctFrame(
            {.medianFilter = true, .rotation = kRotationCode}, frame.data(),
            {.bright = bright.data(), .dark = dark.data(), .badPixelMap = map});
        outputs.push_back(std::move(frame));
    }
    return outputs;
}

// The event log's lines added since the last take, oldest first.
class LogWatch {
public:
    explicit LogWatch(const QTableWidget& list) : m_list(list), m_seen(list.rowCount()) { }

    bool anyNew(const QStringList& texts) const
    {
        for (int row = 0; row < m_list.rowCount() - m_seen; ++row)
            if (m_list.item(row, 1) != nullptr && texts.contains(m_list.item(row, 1)->text()))
                return true;
        return false;
    }
    QStringList takeNew()
    {
        QStringList lines;
        for (int row = m_list.rowCount() - m_seen - 1; row >= 0; --row)
            lines << (m_list.item(row, 1) != nullptr ? m_list.item(row, 1)->text() : QString());
        m_seen = m_list.rowCount();
        return lines;
    }

private:
    const QTableWidget& m_list; // newest line on top
    int m_seen;
};

class LongRun {
public:
    LongRun(bench::ConsoleSession& console, std::vector<std::vector<uint8_t>> references)
        : m_console(console), m_references(std::move(references)),
          m_log(*console.window().eventLog().list())
    {
    }

    // One exposure, from the "Acquisition" click until the frame has been
    // handled; returns its seconds. `failure` gets the reason it failed.
    double expose(std::string* failure)
    {
        const size_t boxesBefore = m_console.boxes().shown().size();
        const auto start = Clock::now();
        m_console.window().acquisitionPage().SendCommand(kIdAcquisition);
        const bool arrived = bench::pumpUntil(
            [&] {
                return m_log.anyNew({"Recv Image Success", "Recv Image Fail"})
                    || m_console.boxes().shown().size() > boxesBefore;
            },
            kFrameTimeOut);
        // Corrected on its own thread: handled once it is in place and shown.
        m_console.window().framePipeline().finishCorrection();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // The raw file is written off the frame's handling; its "Saved:" line
        // and the file itself are checked once it is on disk.
        m_console.window().framePipeline().finishWrites();

        QStringList lines = m_log.takeNew();
        // The run has no EI calibration: the console says so once, which is
        // no failure of the frame.
        lines.removeIf([](const QString& line) { return line.startsWith("No exposure index: "); });
        if (!arrived)
            *failure = "no frame within the time-out";
        else if (m_console.boxes().shown().size() > boxesBefore)
            *failure =
                "message box \"" + m_console.boxes().shown().back().text.toStdString() + "\"";
        else if (lines != QStringList{"Ready On", "Recv Image Success", "Saved: " + outputPath()})
            *failure = "log \"" + lines.join("\", \"").toStdString() + "\"";
        else
            *failure = checkOutputFile();
        return seconds;
    }

private:
    // The output file, as the console names it ("C:\\newimage.raw").
    QString outputPath()
    {
        CAcquisition& page = m_console.window().acquisitionPage();
        return page.outputFolder() + page.GetDlgItemText(kIdFileName);
    }

    // Empty when the output file holds the reference of the frame's noise.
    std::string checkOutputFile()
    {
        const std::string path = outputPath().toStdString();
        if (!frame_files::ReadFrame(path, m_written.data()))
            return "no output file " + path;
        std::filesystem::remove(paths::findExisting(path));
        const std::optional<vd::FrameRequest> sent = m_console.detector().lastFrame();
        if (!sent)
            return "the detector sent no frame";
        const std::vector<uint8_t>& expected = m_references[sent->frameNumber % kNoiseCycle];
        if (std::memcmp(m_written.data(), expected.data(), frame::kBytes) == 0)
            return {};
        const auto* got = reinterpret_cast<const uint16_t*>(m_written.data());
        const auto* want = reinterpret_cast<const uint16_t*>(expected.data());
        size_t at = 0;
        while (got[at] == want[at])
            ++at;
        char text[160];
        std::snprintf(text, sizeof text,
                      "output differs from the reference first at x %zu, y %zu: %u, not %u",
                      at % frame::kSide, at / frame::kSide, got[at], want[at]);
        return text;
    }

    bench::ConsoleSession& m_console;
    std::vector<std::vector<uint8_t>> m_references; // by noise
    LogWatch m_log;
    std::vector<uint8_t> m_written = std::vector<uint8_t>(frame::kBufferBytes);
};

struct Block {
    int first = 0, last = 0; // exposures, from 1
    double seconds = 0;
    int failed = 0;
    ProcessFacts end;
};

void printTable(const Options& options, const std::string& folder, const std::vector<Block>& blocks,
                const std::vector<double>& exposureSeconds, const ProcessFacts& startUp,
                const ProcessFacts& warm, const ProcessFacts& end, int failed)
{
    double total = 0;
    for (const Block& b : blocks)
        total += b.seconds;
    std::vector<double> sorted = exposureSeconds;
    std::sort(sorted.begin(), sorted.end());
    const double frameMiB = double(frame::kBytes) / kMiB;
    const double growth = end.rssMiB - warm.rssMiB;

    std::printf("\nLong run: %d exposures back to back%s; every correction, G-Filter, rotation "
                "90, output written and checked.\nOne frame is %.1f MiB. Frames a second count "
                "from the click to the frame handled.\n",
                options.exposures, options.viewer ? ", image viewer open" : "", frameMiB);
    std::printf("Drive C: %s.\n", folder.c_str());
    std::printf("%-34s %10s %10s %10s %12s\n", "measure", "frames/s", "failed", "VmRSS MiB",
                "VmHWM MiB");
    for (const Block& b : blocks) {
        char name[64];
        std::snprintf(name, sizeof name, "exposures %d-%d", b.first, b.last);
        std::printf("%-34s %10.2f %10d %10.1f %12.1f\n", name, (b.last - b.first + 1) / b.seconds,
                    b.failed, b.end.rssMiB, b.end.hwmMiB);
    }
    std::printf("%-34s %10.2f %10d\n", "all exposures", double(exposureSeconds.size()) / total,
                failed);
    const std::size_t warmUp = std::size_t(kWarmExposures);
    if (exposureSeconds.size() > warmUp) {
        double warmSeconds = 0;
        for (std::size_t n = warmUp; n < exposureSeconds.size(); ++n)
            warmSeconds += exposureSeconds[n];
        char name[64];
        std::snprintf(name, sizeof name, "exposures %zu-%zu (warm)", warmUp + 1,
                      exposureSeconds.size());
        std::printf("%-34s %10.2f\n", name, double(exposureSeconds.size() - warmUp) / warmSeconds);
    }
    std::printf("%-34s %10.1f %10.1f %10.1f\n", "exposure ms: median, 99 %, worst",
                sorted[sorted.size() / 2] * 1e3, sorted[sorted.size() * 99 / 100] * 1e3,
                sorted.back() * 1e3);
    std::printf("%-34s %10s %10s %10s %12s\n", "", "start-up", "warm", "end", "warm to end");
    std::printf("%-34s %10.1f %10.1f %10.1f %12.1f\n", "VmRSS MiB", startUp.rssMiB, warm.rssMiB,
                end.rssMiB, growth);
    std::printf("%-34s %10s %10s %10s %12.3f\n", "  as frames", "", "", "", growth / frameMiB);
    std::printf("%-34s %10.1f %10.1f %10.1f %12.1f\n", "VmHWM MiB", startUp.hwmMiB, warm.hwmMiB,
                end.hwmMiB, end.hwmMiB - warm.hwmMiB);
    std::printf("%-34s %10d %10d %10d %12d\n", "open file descriptors", startUp.descriptors,
                warm.descriptors, end.descriptors, end.descriptors - warm.descriptors);
    std::printf("%-34s %10d %10d %10d %12d\n", "threads", startUp.threads, warm.threads,
                end.threads, end.threads - warm.threads);
    std::printf("warm: after exposure %d. Limits: no failed frame; growth at most %.0f frames "
                "of memory and %d descriptors or threads.\n",
                std::min(kWarmExposures, options.exposures), kAllowedGrowthFrames,
                kAllowedGrowthHandles);
}

int run(const Options& options, const std::filesystem::path& folder)
{
    vd::ServerOptions detectorOptions;
    detectorOptions.seed = 1;
    detectorOptions.noiseCycle = kNoiseCycle;
    bench::ConsoleSession console(folder / "drive_c", detectorOptions);
    std::vector<int> brightLevels;
    std::string error;
    if (!console.start(
            [&](const vd::FrameSynthesizer& model) {
                brightLevels = bench::layOutCalibrationAtLevels(model, kBrightExposuresMs);
            },
            &error)) {
        std::fprintf(stderr, "long_run: %s\n", error.c_str());
        return 1;
    }
    CVelaDlg& window = console.window();
    window.settingPage().SetDlgItemText(setting_ids::kIdExposePeriod,
                                        QString::number(kExposePeriodMs));
    window.acquisitionPage().SetCheck(kIdGFilter, true);
    window.acquisitionPage().SendCommand(kIdRotate90);
    if (options.viewer)
        window.OnImageViewer();
    LongRun longRun(console, referenceOutputs(console.detector().synthesizer(), brightLevels));
    QCoreApplication::processEvents();
    const ProcessFacts startUp = processFacts();

    ProcessFacts warm;
    std::vector<Block> blocks;
    std::vector<double> exposureSeconds;
    int failed = 0;
    for (int n = 1; n <= options.exposures; ++n) {
        if (blocks.empty() || blocks.back().last - blocks.back().first + 1 == kBlockExposures)
            blocks.push_back(Block{n, n});
        Block& block = blocks.back();
        std::string failure;
        const double seconds = longRun.expose(&failure);
        exposureSeconds.push_back(seconds);
        block.last = n;
        block.seconds += seconds;
        if (!failure.empty()) {
            ++failed;
            ++block.failed;
            std::fprintf(stderr, "exposure %d failed: %s\n", n, failure.c_str());
        }
        if (n == std::min(kWarmExposures, options.exposures))
            warm = processFacts();
        if (n == block.first + kBlockExposures - 1 || n == options.exposures) {
            block.end = processFacts();
            std::fprintf(stderr, "exposures %d-%d: %.2f frames a second, VmRSS %.1f MiB\n",
                         block.first, block.last, (block.last - block.first + 1) / block.seconds,
                         block.end.rssMiB);
        }
    }
    const ProcessFacts end = processFacts();
    printTable(options, bench::describeFolder(folder), blocks, exposureSeconds, startUp, warm, end,
               failed);

    const double growthFrames = (end.rssMiB - warm.rssMiB) * kMiB / double(frame::kBytes);
    const bool grew = growthFrames > kAllowedGrowthFrames
        || end.descriptors - warm.descriptors > kAllowedGrowthHandles
        || end.threads - warm.threads > kAllowedGrowthHandles;
    if (failed > 0)
        std::printf("FAILED: %d of %d frames\n", failed, options.exposures);
    if (grew)
        std::printf("FAILED: the process grew from warm to the end\n");
    return failed > 0 || grew ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::optional<std::filesystem::path> parent = bench::takeFolderOption(argc, argv);
    QApplication app(argc, argv);
    const char* usage = "usage: long_run [--exposures N] [--viewer] [--folder PATH]\n"
                        "  N exposures back to back (default 1000); --viewer opens the image "
                        "viewer too;\n"
                        "  drive C in a new folder under PATH (default $VELA_BENCH_DIR, else the "
                        "temporary folder)\n";
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("%s", usage);
        return 0;
    }
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "%s", usage);
        return 2;
    }
    const std::filesystem::path folder = bench::benchFolder("long_run", parent);
    const int status = run(*options, folder);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
