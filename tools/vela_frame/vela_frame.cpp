// vela-frame - raw frames on the command line, for engineers: correct a frame
// the way the console does, synthesise one as the virtual detector would, and
// print a frame's statistics and levels as the console computes them.
//
// Exit status: 0 success, 1 processing error (a file missing, unreadable,
// wrongly sized or not writable), 2 usage error. An output file is written
// whole and durably (platform/durable_file.h), so a failed run never leaves a
// half-written frame.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "correction/correct_frame.h"
#include "kernels/bad_pixels.h"
#include "kernels/frame.h"
#include "kernels/frame_levels.h"
#include "kernels/histogram.h"
#include "kernels/region_statistics.h"
#include "platform/durable_file.h"
#include "platform/regular_file.h"
#include "vela_frame_archive.h"
#include "vela_frame_audit.h"
#include "vela_frame_quality.h"
#include "vela_frame_reject.h"
#include "vela_frame_status.h"
#include "vela_frame_worklist.h"
#include "zelvar_master.h"
#ifdef VELA_FRAME_HAS_SYNTHESIS
#include "frame_synthesis.h"
#endif

namespace {

using namespace vela_frame;

// Printed first by main, ahead of the help texts of the other command groups; 18874368 is 3072 ×
// 3072 × 2 bytes.
const char kHelp[] =
    "Usage: vela-frame COMMAND [OPTIONS]\n"
    "\n"
    "Raw frames are 3072 x 3072 unsigned 16-bit little-endian values, row-major,\n"
    "no header: exactly 18874368 bytes.\n"
    "\n"
    "Commands:\n"
    "  correct --bright FILE --dark FILE [--map FILE] [--kind K] [--median]\n"
    "          [--rotate R] INPUT OUTPUT\n"
    "      Corrects INPUT as the console does for a normal acquisition:\n"
    "      GainOffsetCorrection with kind K (0 none, 1 gain, 2 offset, 3 both;\n"
    "      default 3), Implement_BPM with the bad pixel map FILE if given, the\n"
    "      exact 3 x 3 median filter if --median, ran_no(2), sh_val, AV, then\n"
    "      MY_Rotate by R x 90 degrees clockwise (0..3, default 0). --bright is\n"
    "      needed for kinds 1 and 3, --dark for kinds 2 and 3. The result is in\n"
    "      the 15-bit range (display shift 7).\n"
    "  synth [--seed N] [--frame N] [--dose ADU] [--empty] [--dark] OUTPUT\n"
    "  synth [--seed N] --truth-map OUTPUT\n"
    "      Writes a frame of the virtual detector's panel with seed N (default\n"
    "      1): frame number N selects the noise (default 0); --dose is the\n"
    "      open-beam signal above the offset in ADU (default 8000); the test\n"
    "      phantom is in the beam unless --empty (a flat field); --dark takes\n"
    "      a dark frame (no exposure). --truth-map writes the panel's true\n"
    "      defects (dead and hot pixels, the defective column, the seam rows)\n"
    "      as a bad pixel map instead.\n"
    "  stats [--roi X,Y,W,H] FILE\n"
    "      Checks the size and prints min, max, mean, the sample standard\n"
    "      deviation, the signal-to-noise ratio (mean / deviation) and the\n"
    "      nearest-rank percentiles 0.5, 1, 5, 25, 50, 75, 95, 99 and 99.5 of the\n"
    "      frame, or with --roi of the W x H pixels from column X, row Y (inside\n"
    "      the frame); then, of the whole frame, the median as the bright capture\n"
    "      computes it (with the bright frame name it gives) and the\n"
    "      90th-percentile level of a normal acquisition.\n"
    "  --help\n"
    "      Shows this text.\n"
    "\n"
    "Exit status: 0 success, 1 processing error, 2 usage error.\n";

using Frame = std::vector<uint16_t>;

// Accepts an optional leading minus and decimal digits only, with no plus sign or spaces; e.g.
// "-12" gives -12 and "-" alone is rejected.
std::optional<long long> parseInteger(std::string_view text)
{
    // Eighteen characters allow at most 999999999999999999, which stays below the long long
    // maximum.
    if (text.empty() || text.size() > 18)
        return std::nullopt; // no overflow of long long
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return text[0] == '-' ? -value : value;
}

// Reads a whole frame file; on failure returns the message for the engineer.
// A FIFO or a device named on the command line fails at once; a link the
// engineer names is followed.
std::optional<std::string> readFrame(const std::string& path, Frame& frame)
{
    files::RegularFile file(path, files::Symlinks::Follow);
    if (!file.isOpen())
        return file.error();
    // The size is checked before reading, and the message states the actual size.
    if (file.size() != kernels::kFrameBytes)
        return "'" + path + "' is " + std::to_string(file.size()) + " bytes; a frame is "
            + std::to_string(kernels::kFrameBytes) + " bytes";
    // Sized to the full frame so readExactly fills every pixel.
    frame.assign(kernels::kFramePixels, 0);
    if (!file.readExactly(frame.data(), kernels::kFrameBytes))
        return file.error();
    return std::nullopt;
}

// Writes the frame whole and durably; an existing file keeps its mode.
platform::Status writeFrame(const std::string& path, const Frame& frame)
{
    // The pixels are written as raw bytes in host order, kFrameBytes of them.
    return files::writeFileDurably(
        path, std::string_view(reinterpret_cast<const char*>(frame.data()), kernels::kFrameBytes));
}

// Gives the byte pointer that the correction library's interface takes.
uint8_t* bytes(Frame& f)
{
    return reinterpret_cast<uint8_t*>(f.data());
}

// Options of the form --name VALUE or --flag; everything else is positional.
struct Arguments {
    // Kept in command-line order with repeats; option() returns the last one.
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> flags;
    std::vector<std::string> positional;
};

// Scans from argv[first]; 2 skips the program and the command. A lone "-" counts as positional,
// and a valued option takes the next argument even when it starts with '-'. Returns the first
// problem found; out may be partly filled by then.
std::optional<std::string> splitArguments(int argc, char** argv, int first,
                                          const std::vector<std::string>& valued,
                                          const std::vector<std::string>& flags, Arguments& out)
{
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.size() > 1 && arg[0] == '-') {
            if (std::find(valued.begin(), valued.end(), arg) != valued.end()) {
                if (i + 1 >= argc)
                    return "option " + arg + " needs a value";
                out.options.emplace_back(arg, argv[++i]);
            } else if (std::find(flags.begin(), flags.end(), arg) != flags.end()) {
                out.flags.push_back(arg);
            } else {
                return "unknown option " + arg;
            }
        } else {
            out.positional.push_back(arg);
        }
    }
    return std::nullopt;
}

// The last occurrence wins: "--kind 1 --kind 2" yields "2".
std::optional<std::string> option(const Arguments& a, const std::string& name)
{
    std::optional<std::string> value;
    for (const auto& [key, v] : a.options)
        if (key == name)
            value = v;
    return value;
}

bool flag(const Arguments& a, const std::string& name)
{
    return std::find(a.flags.begin(), a.flags.end(), name) != a.flags.end();
}

// Every usage check runs before any file is read; the input is then corrected in place and written
// to OUTPUT only at the end.
int correct(int argc, char** argv)
{
    Arguments a;
    if (auto e = splitArguments(
            argc, argv, 2, {"--bright", "--dark", "--map", "--kind", "--rotate"}, {"--median"}, a))
        return usageError(*e);
    if (a.positional.size() != 2)
        return usageError("correct needs INPUT and OUTPUT");
    long long kind = 3, rotation = 0;
    if (auto k = option(a, "--kind")) {
        auto v = parseInteger(*k);
        // parseInteger's nullopt catches text that is not a number; the range check catches the
        // rest.
        if (!v || *v < 0 || *v > 3)
            return usageError("--kind must be 0, 1, 2 or 3");
        kind = *v;
    }
    if (auto r = option(a, "--rotate")) {
        auto v = parseInteger(*r);
        if (!v || *v < 0 || *v > 3)
            return usageError("--rotate must be 0, 1, 2 or 3");
        rotation = *v;
    }
    const auto brightPath = option(a, "--bright"), darkPath = option(a, "--dark"),
               mapPath = option(a, "--map");
    // Only missing references are rejected; a --bright or --dark the kind does not use is still
    // read below and can still fail the run.
    if ((kind == 1 || kind == 3) && !brightPath)
        return usageError("kind " + std::to_string(kind) + " needs --bright");
    if ((kind == 2 || kind == 3) && !darkPath)
        return usageError("kind " + std::to_string(kind) + " needs --dark");

    Frame frame, bright, dark;
    if (auto e = readFrame(a.positional[0], frame))
        return failed(*e);
    if (brightPath)
        if (auto e = readFrame(*brightPath, bright))
            return failed(*e);
    if (darkPath)
        if (auto e = readFrame(*darkPath, dark))
            return failed(*e);
    // The library leaves the frame alone when it cannot use the map; an
    // engineer who named one wants to hear about it instead. The map is read
    // once and that copy is used, so a map replaced during the run cannot be
    // skipped while the tool reports success.
    Frame map;
    // The map goes through readFrame too, so it must be exactly frame-sized.
    if (mapPath)
        if (auto e = readFrame(*mapPath, map))
            return failed("bad pixel map: " + *e);

    // The kernel behind Implement_BPM, given the map already read.
    ImageLibrary library = zelvarMasterLibrary();
    // The lambda holds map by reference and ignores the path it is given, so map must outlive
    // correctFrame.
    library.Implement_BPM = [&map](uint8_t* target, const char*) {
        kernels::badPixelCorrection(reinterpret_cast<uint16_t*>(target), map.data(),
                                    kernels::kFrameSide, kernels::kFrameSide, 0);
    };
    // badPixelMap is set only when --map was given, so without it the replaced Implement_BPM is
    // not asked for.
    const correction::CorrectionSettings settings{.gain = kind == 1 || kind == 3,
                                                  .offset = kind == 2 || kind == 3,
                                                  .badPixelMap = mapPath.has_value(),
                                                  .medianFilter = flag(a, "--median"),
                                                  .rotation = int(rotation)};
    // Frames that were never read are passed as null.
    const correction::CalibrationReferences references{
        .bright = bright.empty() ? nullptr : bytes(bright),
        .dark = dark.empty() ? nullptr : bytes(dark),
        .badPixelMap = mapPath.value_or(std::string())};
    // Corrects frame in place; the result is what gets written.
    correction::correctFrame(settings, bytes(frame), references, library);
    if (const platform::Status written = writeFrame(a.positional[1], frame); !written.ok())
        return failed(written.message());
    return kOk;
}

int synth(int argc, char** argv)
{
    Arguments a;
    if (auto e = splitArguments(argc, argv, 2, {"--seed", "--frame", "--dose"},
                                {"--empty", "--dark", "--truth-map"}, a))
        return usageError(*e);
    if (a.positional.size() != 1)
        return usageError("synth needs OUTPUT");
    long long seed = 1, frameNumber = 0, dose = 8000;
    if (auto s = option(a, "--seed")) {
        auto v = parseInteger(*s);
        // Only a lower bound besides parseInteger's length limit; the value becomes the uint64
        // panel seed.
        if (!v || *v < 0)
            return usageError("--seed must be a whole number 0 or more");
        seed = *v;
    }
    if (auto s = option(a, "--frame")) {
        auto v = parseInteger(*s);
        // Bounded so the conversion to the uint32 frame number below keeps the value.
        if (!v || *v < 0 || *v > 0xFFFFFFFFLL)
            return usageError("--frame must be a whole number 0 .. 4294967295");
        frameNumber = *v;
    }
    if (auto s = option(a, "--dose")) {
        auto v = parseInteger(*s);
        if (!v || *v < 0 || *v > 1000000)
            return usageError("--dose must be a whole number of ADU, 0 .. 1000000");
        dose = *v;
    }
#ifdef VELA_FRAME_HAS_SYNTHESIS
    const vd::FrameSynthesizer panel{std::uint64_t(seed)};
    Frame frame(kernels::kFramePixels, 0);
    // The map is zero except for a 1 at each true defect; a pixel listed under two defects is
    // simply set twice.
    if (flag(a, "--truth-map")) {
        const vd::Defects& d = panel.defects();
        // Row-major index: y × 3072 + x.
        auto mark = [&](int x, int y) { frame[std::size_t(y) * kernels::kFrameSide + x] = 1; };
        for (const auto& p : d.deadPixels)
            mark(p.x, p.y);
        for (const auto& p : d.hotPixels)
            mark(p.x, p.y);
        for (int y = 0; y < kernels::kFrameSide; ++y)
            mark(d.defectiveColumn, y);
        for (int row : d.seamRows)
            for (int x = 0; x < kernels::kFrameSide; ++x)
                mark(x, row);
    } else {
        vd::FrameRequest request;
        request.frameNumber = std::uint32_t(frameNumber);
        request.dark = flag(a, "--dark");
        request.scene = flag(a, "--empty") ? vd::Scene::EmptyBeam : vd::Scene::Phantom;
        // Spreads the dose over the request's exposure period, so the rate times that period gives
        // back --dose.
        request.doseRate = double(dose) / double(request.exposurePeriodMs);
        panel.synthesize(request, frame.data());
    }
    if (const platform::Status written = writeFrame(a.positional[0], frame); !written.ok())
        return failed(written.message());
    return kOk;
#else
    (void)seed;
    // The options are still validated first, so a usage error takes precedence over this
    // processing error.
    return failed("this build has no frame synthesis");
#endif
}

// "X,Y,W,H": four whole numbers, the region wholly inside the frame.
std::optional<kernels::PlaneRegion> parseRegion(std::string_view text)
{
    long long values[4];
    for (int k = 0; k < 4; ++k) {
        const std::size_t comma = k < 3 ? text.find(',') : text.size();
        if (comma == std::string_view::npos)
            return std::nullopt;
        const auto value = parseInteger(text.substr(0, comma));
        // Each number is at most 3072, which keeps the int conversions below exact.
        if (!value || *value < 0 || *value > kernels::kFrameSide)
            return std::nullopt;
        values[k] = *value;
        // For the fourth number comma + 1 exceeds the length, and min keeps remove_prefix inside
        // the view.
        text.remove_prefix(std::min(text.size(), comma + 1));
    }
    const kernels::PlaneRegion region{int(values[0]), int(values[1]), int(values[2]),
                                      int(values[3])};
    const kernels::PlaneRegion inside = region.clippedTo(kernels::kFrameSide, kernels::kFrameSide);
    // Zero width or height gives no pixels. A region reaching past the edge loses pixels when
    // clipped, e.g. "3000,0,100,1" clips to 72 of its 100 pixels and is rejected.
    if (region.pixels() == 0 || inside.pixels() != region.pixels())
        return std::nullopt;
    return region;
}

int stats(int argc, char** argv)
{
    Arguments a;
    if (auto e = splitArguments(argc, argv, 2, {"--roi"}, {}, a))
        return usageError(*e);
    if (a.positional.size() != 1)
        return usageError("stats needs exactly one FILE");
    // Without --roi the statistics cover the whole frame.
    kernels::PlaneRegion region{0, 0, kernels::kFrameSide, kernels::kFrameSide};
    const auto roi = option(a, "--roi");
    if (roi) {
        const auto parsed = parseRegion(*roi);
        if (!parsed)
            return usageError("--roi must be X,Y,W,H: a region of at least one pixel inside the "
                              "3072 x 3072 frame");
        region = *parsed;
    }
    const std::string& path = a.positional[0];
    Frame frame;
    if (auto e = readFrame(path, frame))
        return failed(*e);
    // The sums and the histogram cover the region; brightLevel and normalLevel further down always
    // take the whole frame.
    const auto s = kernels::statisticsOf(
        kernels::regionSums(frame.data(), kernels::kFrameSide, kernels::kFrameSide, region));
    std::vector<uint32_t> counts(kernels::kHistogramBins);
    kernels::histogram(frame.data(), kernels::kFrameSide, kernels::kFrameSide, region,
                       counts.data());
    const int median = kernels::brightLevel(frame.data());
    char name[32];
    // Padded to five digits, e.g. a median of 812 gives BRIGHT_00812.raw.
    std::snprintf(name, sizeof name, "BRIGHT_%05d.raw", median);
    std::printf("file: %s\n", path.c_str());
    // Printed only after readFrame has confirmed the size.
    std::printf("size: %zu bytes, 3072 x 3072 (ok)\n", kernels::kFrameBytes);
    if (roi)
        std::printf("region: x %d, y %d, %d x %d (%zu pixels)\n", region.x, region.y, region.width,
                    region.height, region.pixels());
    std::printf("min: %u\n", unsigned(s.min));
    std::printf("max: %u\n", unsigned(s.max));
    std::printf("mean: %.3f\n", s.mean);
    std::printf("std: %.3f\n", s.standardDeviation);
    std::printf("snr: %.3f\n", s.signalToNoise);
    // Percentiles in parts per million, so 0.5 % is 5000.
    const struct {
        const char* name;
        uint32_t partsPerMillion;
    } percentiles[] = {{"0.5", 5000},  {"1", 10000},   {"5", 50000},
                       {"25", 250000}, {"50", 500000}, {"75", 750000},
                       {"95", 950000}, {"99", 990000}, {"99.5", 995000}};
    for (const auto& p : percentiles)
        std::printf("p%s: %d\n", p.name,
                    kernels::percentileValue(counts.data(), p.partsPerMillion));
    std::printf("median: %d (bright capture; name %s)\n", median, name);
    std::printf("level90: %d (normal acquisition)\n", kernels::normalLevel(frame.data()));
    return kOk;
}

} // namespace

// A --help or -h anywhere on the line prints every help text, even after a command. Otherwise each
// command group's runner gets the arguments in turn; one that returns a status has handled the
// command, so an earlier runner wins a shared name. The built-in commands are tried only after all
// of them.
int main(int argc, char** argv)
{
    if (argc < 2)
        return usageError("no command given");
    const std::string_view command = argv[1];
    // Starts at argv[1], so "-h" given as the command also prints help.
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::fputs(kHelp, stdout);
            std::fputs(kArchiveHelp, stdout);
            std::fputs(kWorklistHelp, stdout);
            std::fputs(kQualityHelp, stdout);
            std::fputs(kAuditHelp, stdout);
            std::fputs(kRejectHelp, stdout);
            return kOk;
        }
    // Only bad_alloc is turned into a processing error here.
    try {
        if (const auto archiveStatus = runArchiveCommand(argc, argv))
            return *archiveStatus;
        if (const auto qualityStatus = runQualityCommand(argc, argv))
            return *qualityStatus;
        if (const auto auditStatus = runAuditCommand(argc, argv))
            return *auditStatus;
        if (const auto rejectStatus = runRejectCommand(argc, argv))
            return *rejectStatus;
        if (const auto worklistStatus = runWorklistCommand(argc, argv))
            return *worklistStatus;
        if (command == "correct")
            return correct(argc, argv);
        if (command == "synth")
            return synth(argc, argv);
        if (command == "stats")
            return stats(argc, argv);
    } catch (const std::bad_alloc&) {
        return failed("out of memory");
    }
    // Reached when neither a runner nor a built-in command took the name.
    return usageError("unknown command '" + std::string(command) + "'");
}
