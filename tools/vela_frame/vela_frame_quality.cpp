// vela_frame_quality.cpp - "vela-frame synth" of the physical model and "vela-frame qa".
#include "vela_frame_quality.h"

#include "archive_io/raw_frame.h"
#include "image_quality/detective_quantum_efficiency.h"
#include "image_quality/edge_mtf.h"
#include "image_quality/exposure_index.h"
#include "image_quality/frequency_curve.h"
#include "image_quality/noise_power.h"
#include "image_quality/signal_transfer.h"
#include "kernels/frame.h"
#include "platform/durable_file.h"
#include "vela_frame_status.h"
#ifdef VELA_FRAME_HAS_SYNTHESIS
#include "frame_synthesis.h"
#include "physical_panel.h"
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// Each option named here must be in the list that qa gives readWords for its figure, or in synth's
// list, or it is refused as unknown.
const char kQualityHelp[] =
    "\n"
    "Image quality (frequencies in cycles/mm at the detector, NNPS in mm^2,\n"
    "kerma in uGy of detector air kerma, RQA5):\n"
    "  synth --scene flat|edge|edge-vertical|phantom --kerma UGY [--seed N]\n"
    "        [--frame N] OUTPUT\n"
    "      Writes a frame of the virtual detector's physical model (see\n"
    "      virtual-detector --help): kerma UGY (0 to 15 before the 14-bit range\n"
    "      ends), the empty beam, the edge plate tilted 2.5 degrees against the\n"
    "      rows (edge) or the columns (edge-vertical), or the phantom; seed N\n"
    "      (default 1) and frame number N (default 0) select the noise. The\n"
    "      model has no offset or gain maps and no defects, so its frames need\n"
    "      no dark or flat reference.\n"
    "  qa stp FLAT... --kerma UGY,UGY,... --csv STP.csv\n"
    "      Fits the signal transfer property: the mean of each flat frame's\n"
    "      central third against its kerma (one a file, in order), a straight\n"
    "      line. STP.csv (kerma_ugy,mean_adu) is the calibration the other\n"
    "      commands linearise with and the exposure index reads through.\n"
    "  qa mtf EDGE... [--stp STP.csv] --csv OUT.csv\n"
    "      The presampling MTF (frequency_mm,mtf) from frames of one tilted\n"
    "      edge, its orientation found from the frames.\n"
    "  qa nnps FLAT... [--kerma UGY] [--stp STP.csv] --csv OUT.csv\n"
    "      The NNPS (frequency_mm,nnps_mm2) from flat frames of one kerma,\n"
    "      which --kerma names for the report. Without --stp the values are\n"
    "      taken as linear with no offset.\n"
    "  qa dqe --mtf MTF.csv --nnps NNPS.csv --kerma UGY --csv OUT.csv\n"
    "      The DQE (frequency_mm,dqe) = MTF^2 / (29653 UGY NNPS) at the NNPS's\n"
    "      frequencies, UGY the NNPS frames' kerma.\n"
    "  qa truth --kerma UGY --csv OUT.csv\n"
    "      The physical model's exact frequency_mm,mtf,nnps_mm2,dqe at UGY.\n"
    "  qa ei --calibration STP.csv FRAME\n"
    "      Prints \"EI <value>\": 100 x the kerma of the median of the frame's\n"
    "      central third through the STP (an empty-beam frame).\n"
    "  Curves are written at 0.05, 0.10, ... cycles/mm up to the Nyquist\n"
    "  frequency (3.6 cycles/mm); each command prints a summary.\n";

namespace {

namespace iq = image_quality;

using namespace vela_frame;

// The words after the command (and after "qa"'s figure): "--name value"
// pairs, every option taking a value, and the files.
struct Words {
    // Each option appears at most once, because readWords refuses a second one.
    std::map<std::string, std::string> options;
    std::vector<std::string> files;
    // The first problem met; reading stops there.
    std::string problem;

    // Returns a copy of the value, or nullopt when the option was not given.
    std::optional<std::string> get(const std::string& name) const
    {
        const auto it = options.find(name);
        return it == options.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
};

// Unlike parseCommandLine, every option here takes a value and a repeated option is an error.
// first is 3 for qa (after "qa" and its figure) and 2 for synth. A word shorter than two
// characters, or not starting with '-', is a file.
Words readWords(int argc, char** argv, int first, std::initializer_list<std::string_view> known)
{
    Words words;
    for (int i = first; i < argc && words.problem.empty(); ++i) {
        const std::string word = argv[i];
        if (word.size() < 2 || word[0] != '-') {
            words.files.push_back(word);
        } else if (std::find(known.begin(), known.end(), word) == known.end()) {
            words.problem = "unknown option " + word;
        } else if (i + 1 >= argc) {
            words.problem = "option " + word + " needs a value";
        } else if (!words.options.emplace(word, argv[++i]).second) {
            words.problem = "option " + word + " is given twice";
        }
    }
    return words;
}

// A plain decimal kerma in µGy: finite, 0 or more.
std::optional<double> readKerma(std::string_view text)
{
    double value = 0;
    // The fixed format reads no exponent: "2.5" gives 2.5, while "1e3" stops at 'e' and is refused
    // because not all the text was read. Negative values, infinities and NaN are refused by the
    // checks below.
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()
        || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

std::optional<std::string> readText(const std::string& path, std::string& text)
{
    // Opened in binary mode so the bytes are read unchanged; failing to open and failing to read
    // give different messages.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "cannot open '" + path + "'";
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad())
        return "cannot read '" + path + "'";
    text = s.str();
    return std::nullopt;
}

// The frames named, read whole; the first problem names its file.
std::optional<std::string> readFrames(const std::vector<std::string>& paths,
                                      std::vector<std::vector<std::uint16_t>>& frames)
{
    // Each path gets its entry before it is read, so after a failure frames holds the frames read
    // so far plus the failing path's entry, and the message is that first failure's.
    for (const auto& path : paths) {
        frames.emplace_back();
        const archive::Status status = archive::readRawFrame(path, frames.back());
        if (!status.ok())
            return status.message();
    }
    return std::nullopt;
}

// The views point into the buffers of frames, so frames must stay alive and unchanged in size
// while the views are used.
std::vector<iq::FrameView> viewsOf(const std::vector<std::vector<std::uint16_t>>& frames)
{
    std::vector<iq::FrameView> views;
    for (const auto& f : frames)
        views.push_back({f.data(), kernels::kFrameSide, kernels::kFrameSide});
    return views;
}

std::optional<std::string> readStp(const std::optional<std::string>& path,
                                   std::optional<iq::SignalTransfer>& stp)
{
    // A missing path is not an error: stp stays empty and the callers pass nullptr on.
    if (!path)
        return std::nullopt;
    std::string text;
    if (auto e = readText(*path, text))
        return e;
    auto parsed = iq::parseSignalTransferCsv(text);
    if (!parsed.ok())
        return "'" + *path + "': " + parsed.error();
    stp = parsed.value();
    return std::nullopt;
}

std::optional<std::string> readCurve(const std::string& path, std::string_view column,
                                     iq::FrequencyCurve& curve)
{
    std::string text;
    if (auto e = readText(path, text))
        return e;
    // column picks the value column, "mtf" or "nnps_mm2" in the callers here.
    auto parsed = iq::parseCurveCsv(text, column);
    if (!parsed.ok())
        return "'" + path + "': " + parsed.error();
    curve = parsed.value();
    return std::nullopt;
}

// The --stp file if given, then the frames.
std::optional<std::string> readStpAndFrames(const Words& w, std::optional<iq::SignalTransfer>& stp,
                                            std::vector<std::vector<std::uint16_t>>& frames)
{
    if (auto e = readStp(w.get("--stp"), stp))
        return e;
    return readFrames(w.files, frames);
}

int writeOutput(const std::string& path, const std::string& text)
{
    // A failed write ends the command through failed, as a processing error.
    if (const platform::Status written = files::writeFileDurably(path, text); !written.ok())
        return failed(written.message());
    return kOk;
}

// The curve at the frequencies an engineer reads first.
void printCurve(const char* name, const iq::FrequencyCurve& curve)
{
    // Prints the curve at 0.5, 1, 2 and 3 cycles/mm; where valueAt gives no value the frequency is
    // left out, so a curve that ends before 3 prints fewer values.
    std::printf("%s:", name);
    for (double f : {0.5, 1.0, 2.0, 3.0})
        if (const auto v = iq::valueAt(curve, f))
            std::printf(" %.4g at %.1f", *v, f);
    std::printf(" (cycles/mm)\n");
}

int stp(const Words& w)
{
    const auto csv = w.get("--csv");
    const auto kermaList = w.get("--kerma");
    if (w.files.empty() || !csv || !kermaList)
        return usageError("qa stp needs FLAT frames, --kerma UGY,... and --csv");
    std::vector<double> kerma;
    // Splits at each comma: "1.25,2.5,5" gives three values. On the last piece comma is npos and
    // substr takes the rest. An empty piece, as in "1,,2" or after a trailing comma, is refused by
    // readKerma.
    for (std::string_view rest = *kermaList;;) {
        const auto comma = rest.find(',');
        const auto value = readKerma(rest.substr(0, comma));
        if (!value)
            return usageError("--kerma wants decimal µGy, 0 or more, separated by commas");
        kerma.push_back(*value);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    // Kerma values pair with frames by position, so the two counts must match.
    if (kerma.size() != w.files.size())
        return usageError("--kerma gives " + std::to_string(kerma.size()) + " values for "
                          + std::to_string(w.files.size()) + " frames");
    std::vector<iq::StpPoint> points;
    for (std::size_t i = 0; i < w.files.size(); ++i) {
        std::vector<std::vector<std::uint16_t>> frame; // one at a time: a series can be long
        if (auto e = readFrames({w.files[i]}, frame))
            return failed(*e);
        // Each frame's mean is taken while its vector is alive, so the view never outlives its
        // pixels.
        points.push_back({kerma[i], iq::exposureRegionMean(viewsOf(frame)[0])});
    }
    auto fit = iq::fitSignalTransfer(points);
    if (!fit.ok())
        return failed(fit.error());
    std::printf("STP: offset %.3f ADU, gain %.4f ADU/uGy, r^2 %.6f over %zu frames\n",
                fit.value().offsetAdu, fit.value().gainAduPerUGy, fit.value().rSquared,
                points.size());
    // The summary is printed before writing, so it appears even when the CSV cannot be written.
    return writeOutput(*csv, iq::signalTransferCsv(fit.value()));
}

int mtf(const Words& w)
{
    const auto csv = w.get("--csv");
    if (w.files.empty() || !csv)
        return usageError("qa mtf needs EDGE frames and --csv");
    std::optional<iq::SignalTransfer> transfer;
    std::vector<std::vector<std::uint16_t>> frames;
    if (auto e = readStpAndFrames(w, transfer, frames))
        return failed(*e);
    // Without --stp, transfer is empty and measureEdgeMtf gets nullptr.
    auto measured = iq::measureEdgeMtf(viewsOf(frames), transfer ? &*transfer : nullptr);
    if (!measured.ok())
        return failed(measured.error());
    std::printf("edge: %s, %.3f degrees, %zu frames\n",
                measured.value().orientation == iq::EdgeOrientation::Vertical
                    ? "vertical (MTF along the rows)"
                    : "horizontal (MTF along the columns)",
                measured.value().angleDegrees, frames.size());
    printCurve("MTF", measured.value().mtf);
    return writeOutput(*csv, iq::curveCsv(measured.value().mtf, "mtf"));
}

int nnps(const Words& w)
{
    const auto csv = w.get("--csv");
    if (w.files.empty() || !csv)
        return usageError("qa nnps needs FLAT frames and --csv");
    // --kerma is optional here and appears only in the summary; it does not enter the measurement.
    std::optional<double> kerma;
    if (const auto text = w.get("--kerma"))
        if (!(kerma = readKerma(*text)))
            return usageError("--kerma wants decimal µGy, 0 or more");
    std::optional<iq::SignalTransfer> transfer;
    std::vector<std::vector<std::uint16_t>> frames;
    if (auto e = readStpAndFrames(w, transfer, frames))
        return failed(*e);
    auto measured = iq::measureNoisePower(viewsOf(frames), transfer ? &*transfer : nullptr);
    if (!measured.ok())
        return failed(measured.error());
    // The mean is labelled in uGy when an STP was given, and as read otherwise.
    std::printf("NNPS: %d regions of %zu frames, mean %.5g%s", measured.value().regions,
                frames.size(), measured.value().meanSignal, transfer ? " uGy" : " (as read)");
    if (kerma)
        std::printf(", at %.4g uGy", *kerma);
    std::printf("\n");
    printCurve("NNPS (mm^2)", measured.value().nnps);
    return writeOutput(*csv, iq::curveCsv(measured.value().nnps, "nnps_mm2"));
}

int dqe(const Words& w)
{
    const auto csv = w.get("--csv"), mtfPath = w.get("--mtf"), nnpsPath = w.get("--nnps"),
               kermaText = w.get("--kerma");
    // The DQE is built from two curve files, so any frame operand is refused.
    if (!w.files.empty() || !csv || !mtfPath || !nnpsPath || !kermaText)
        return usageError("qa dqe needs --mtf, --nnps, --kerma and --csv, and no frames");
    const auto kerma = readKerma(*kermaText);
    // Zero is refused here although readKerma allows it, because the DQE divides by the kerma.
    if (!kerma || *kerma <= 0)
        return usageError("--kerma wants decimal µGy above 0");
    iq::FrequencyCurve mtfCurve, nnpsCurve;
    // Each file is read for its own column: mtf from --mtf, nnps_mm2 from --nnps.
    if (auto e = readCurve(*mtfPath, "mtf", mtfCurve))
        return failed(*e);
    if (auto e = readCurve(*nnpsPath, "nnps_mm2", nnpsCurve))
        return failed(*e);
    auto curve = iq::detectiveQuantumEfficiency(mtfCurve, nnpsCurve, *kerma);
    if (!curve.ok())
        return failed(curve.error());
    printCurve("DQE", curve.value());
    return writeOutput(*csv, iq::curveCsv(curve.value(), "dqe"));
}

int ei(const Words& w)
{
    const auto calibration = w.get("--calibration");
    if (w.files.size() != 1 || !calibration)
        return usageError("qa ei needs --calibration STP.csv and one frame");
    std::optional<iq::SignalTransfer> transfer;
    // calibration is present here, so when this succeeds transfer holds a value for the
    // dereference below.
    if (auto e = readStp(calibration, transfer))
        return failed(*e);
    std::vector<std::vector<std::uint16_t>> frames;
    if (auto e = readFrames(w.files, frames))
        return failed(*e);
    // Exactly one frame was required, so element 0 is that frame.
    auto index = iq::exposureIndex(viewsOf(frames)[0], *transfer);
    if (!index.ok())
        return failed(index.error());
    std::printf("EI %.1f\n", index.value());
    return kOk;
}

int truth(const Words& w)
{
#ifndef VELA_FRAME_HAS_SYNTHESIS
    (void)w;
    // Without synthesis, truth is a processing failure, not a usage error.
    return failed("this build has no frame synthesis");
#else
    const auto csv = w.get("--csv"), kermaText = w.get("--kerma");
    if (!w.files.empty() || !csv || !kermaText)
        return usageError("qa truth needs --kerma and --csv");
    const auto kerma = readKerma(*kermaText);
    if (!kerma || *kerma <= 0)
        return usageError("--kerma wants decimal µGy above 0");
    const vd::PanelTruth t = vd::physicalPanelTruth(*kerma);
    std::string text = "frequency_mm,mtf,nnps_mm2,dqe\n";
    // One CSV row for each frequency of the model, each number printed with %.9g.
    for (std::size_t i = 0; i < t.frequencyPerMm.size(); ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "%.9g,%.9g,%.9g,%.9g\n", t.frequencyPerMm[i], t.mtf[i],
                      t.nnpsMm2[i], t.dqe[i]);
        text += line;
    }
    // The model's vectors are wrapped as curves, so printCurve reads them like measured ones.
    printCurve("MTF", {t.frequencyPerMm, t.mtf});
    printCurve("NNPS (mm^2)", {t.frequencyPerMm, t.nnpsMm2});
    printCurve("DQE", {t.frequencyPerMm, t.dqe});
    return writeOutput(*csv, text);
#endif
}

#ifdef VELA_FRAME_HAS_SYNTHESIS
int physicalSynth(const Words& w)
{
    const auto sceneText = w.get("--scene"), kermaText = w.get("--kerma");
    if (w.files.size() != 1 || !sceneText || !kermaText)
        return usageError("synth of the physical model needs --scene, --kerma and OUTPUT");
    // The scene names are the ones in the help text; any other name is a usage error.
    const std::map<std::string, vd::Scene> scenes = {{"flat", vd::Scene::EmptyBeam},
                                                     {"edge", vd::Scene::Edge},
                                                     {"edge-vertical", vd::Scene::EdgeVertical},
                                                     {"phantom", vd::Scene::Phantom}};
    const auto scene = scenes.find(*sceneText);
    if (scene == scenes.end())
        return usageError("--scene is flat, edge, edge-vertical or phantom");
    const auto kerma = readKerma(*kermaText);
    // Accepts 0 to 1000 µGy inclusive.
    if (!kerma || *kerma > 1000)
        return usageError("--kerma wants decimal µGy from 0 to 1000");
    std::uint64_t seed = 1, frameNumber = 0;
    // Both numbers are optional, defaulting to 1 and 0. Each is read wholly as an unsigned
    // integer, so a sign or trailing text is refused. The frame number is capped at 0xFFFFFFFF
    // because it is stored in 32 bits below.
    for (auto [name, value, largest] :
         {std::tuple{"--seed", &seed, ~std::uint64_t(0)},
          std::tuple{"--frame", &frameNumber, std::uint64_t(0xFFFFFFFF)}}) {
        if (const auto text = w.get(name)) {
            const auto [end, error] =
                std::from_chars(text->data(), text->data() + text->size(), *value);
            if (text->empty() || error != std::errc() || end != text->data() + text->size()
                || *value > largest)
                return usageError(std::string(name) + " wants a whole number from 0 to "
                                  + std::to_string(largest));
        }
    }
    vd::FrameRequest request;
    request.model = vd::PanelModel::Physical;
    request.scene = scene->second;
    request.frameNumber = std::uint32_t(frameNumber);
    // The dose rate is derived from the kerma and the request's own exposure period.
    request.doseRate = vd::doseRateForKerma(*kerma, request.exposurePeriodMs);
    // The seed goes to the synthesizer and the frame number to the request; together they select
    // the noise.
    const std::vector<std::uint16_t> frame = vd::FrameSynthesizer(seed).synthesize(request);
    // The samples are written as they lie in memory, kFrameBytes bytes with no header.
    return writeOutput(
        w.files[0], std::string(reinterpret_cast<const char*>(frame.data()), kernels::kFrameBytes));
}
#endif

int qa(int argc, char** argv)
{
    // argc < 3 means no figure follows "qa".
    if (argc < 3)
        return usageError("qa needs a figure: stp, mtf, nnps, dqe, truth or ei");
    const std::string_view figure = argv[2];
    // Each figure has its own option list, so an option that only another figure takes is unknown
    // here.
    const struct {
        std::string_view figure;
        int (*run)(const Words&);
        std::initializer_list<std::string_view> options;
    } figures[] = {
        {"stp", stp, {"--kerma", "--csv"}},
        {"mtf", mtf, {"--stp", "--csv"}},
        {"nnps", nnps, {"--kerma", "--stp", "--csv"}},
        {"dqe", dqe, {"--mtf", "--nnps", "--kerma", "--csv"}},
        {"ei", ei, {"--calibration"}},
        {"truth", truth, {"--kerma", "--csv"}},
    };
    for (const auto& f : figures) {
        if (f.figure != figure)
            continue;
        // The words start at argv[3], after "qa" and the figure.
        const Words w = readWords(argc, argv, 3, f.options);
        if (!w.problem.empty())
            return usageError(w.problem);
        return f.run(w);
    }
    return usageError("qa has no figure '" + std::string(figure) + "'");
}

} // namespace

std::optional<int> runQualityCommand(int argc, char** argv)
{
    // Expects argc > 1: argv[1] is read directly.
    const std::string_view command = argv[1];
    if (command == "qa")
        return qa(argc, argv);
    if (command != "synth")
        return std::nullopt;
    // Every word is scanned, so --scene or --kerma anywhere selects the physical model; its words
    // are read from argv[2], because synth has no figure. Otherwise the loop ends without a
    // result.
    for (int i = 2; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--scene" || word == "--kerma") {
#ifdef VELA_FRAME_HAS_SYNTHESIS
            const Words w = readWords(argc, argv, 2, {"--scene", "--kerma", "--seed", "--frame"});
            if (!w.problem.empty())
                return usageError(w.problem);
            return physicalSynth(w);
#else
            return failed("this build has no frame synthesis");
#endif
        }
    }
    return std::nullopt; // the panel model's synth
}
