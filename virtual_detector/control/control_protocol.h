// control_protocol.h - the words and numbers of the virtual detector's control channel.
//
// The control channel plays the radiographer at the X-ray generator: what is
// in the beam, the dose rate, and a fault for the next frame. Its server
// (server/control_channel.h), its client (client/control_client.h) and the
// frame synthesis share the names, limits and number formats below, so a
// value the client sends is one the server takes and a state line the server
// writes is one the client reads. PROTOCOL.md describes the channel.
// No networking, no Qt.
#ifndef VD_CONTROL_PROTOCOL_H
#define VD_CONTROL_PROTOCOL_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vd {

enum class Scene {
    Phantom,      // the test phantom in the beam
    EmptyBeam,    // nothing in the beam: a flat field
    Edge,         // an opaque plate whose edge runs along the rows, tilted (edge_scene.h)
    EdgeVertical, // the same plate turned: its edge runs down the columns
};

// How frames are made (frame_synthesis.h, physical_panel.h).
enum class PanelModel {
    Panel,    // the raw panel: offset and gain maps, defects, row noise
    Physical, // the panel in physical units: kerma, quanta, scintillator blur
};

// A fault armed for the next frame; it is spent on that one frame.
enum class Fault {
    None,
    DropMidFrame,     // close the connection halfway through band 4
    FailTransfer,     // end the frame with a failed status after bands 5 and 4
    Malformed,        // send a message with a bad magic after band 5, then close
    Stall,            // fall silent after band 5 for a time (0: until the console leaves)
    StallBeforeFrame, // acknowledge the start, then fall silent before the frame begins
};

// The faults that last a stall time.
inline bool takesStallTime(Fault fault)
{
    return fault == Fault::Stall || fault == Fault::StallBeforeFrame;
}

inline constexpr double kMaxDoseRate = 1000.0;    // ADU per ms of exposure period
inline constexpr int kDoseRatePlaces = 6;         // decimals a dose rate keeps
inline constexpr int kMaxStallMs = 3'600'000;     // an hour
inline constexpr std::size_t kMaxLineBytes = 256; // a command or an answer, without its newline

// "phantom", "empty", "edge", "edge-vertical"
const char* sceneName(Scene scene);
std::optional<Scene> parseScene(std::string_view word);
// "panel", "physical"
const char* panelModelName(PanelModel model);
std::optional<PanelModel> parsePanelModel(std::string_view word);
// "none", "drop-mid-frame", "fail-transfer", "malformed", "stall", "stall-before-frame"
const char* faultName(Fault fault);
std::optional<Fault> parseFault(std::string_view word);

// Numbers are plain decimals: for the dose rate up to four digits with an
// optional fraction of up to kDoseRatePlaces digits ("3.2", "1000"), for times
// digits only. No sign, exponent, hexadecimal, "inf" or "nan", no spaces;
// nothing when the text is not such a number or is out of range.
std::optional<double> parseDoseRate(std::string_view text); // 0 to kMaxDoseRate
std::optional<int> parseStallMs(std::string_view text);     // 0 to kMaxStallMs
// A dose rate brought into 0 to kMaxDoseRate and rounded to kDoseRatePlaces
// decimals, so that formatDoseRate writes it in a few characters.
double roundDoseRate(double aduPerMs);
// A detector air kerma in µGy and a lag fraction: plain decimals as the dose
// rate, kerma 0 to kMaxKermaUGy, lag 0 to kMaxLagFraction.
inline constexpr double kMaxKermaUGy = 1000.0;
inline constexpr double kMaxLagFraction = 0.2;
std::optional<double> parseKerma(std::string_view text);
std::optional<double> parseLagFraction(std::string_view text);
// The shortest plain decimal that reads back as the same value ("3.2").
std::string formatDoseRate(double aduPerMs);

// The virtual detector as the answer to "state" reports it.
struct DetectorState {
    std::uint16_t port = 0; // where consoles connect
    std::uint64_t seed = 0;
    bool consoleConnected = false;
    std::uint32_t framesSent = 0;
    Scene scene = Scene::Phantom;
    double doseRate = 0;
    Fault fault = Fault::None;       // armed for the next frame
    int stallMs = 0;                 // of an armed stall; 0 also when none is armed
    std::int32_t exposePeriodMs = 0; // the EXPPER register
    std::uint32_t option = 0;        // F0..F7; F6 makes the next frame dark
    bool patternMode = false;        // image mode "Pattern"
    bool paceGbit = false;
    PanelModel model = PanelModel::Panel;
    double kermaUGy = 0;    // of the next frame: the dose rate mapped (physical_panel.h)
    double lagFraction = 0; // physical model
};

// "port=7000 seed=1 console=0 frames=0 scene=phantom dose-rate=3.2 fault=none
// stall-ms=0 expper=2500 option=0x00 image-mode=normal pace-gbit=0
// model=panel kerma=8 lag=0", one line.
std::string formatState(const DetectorState& state);
// Reads what formatState writes. Keys may come in any order and unknown keys
// are skipped (later versions may add some); every key above up to pace-gbit
// must be there with a valid value, else nothing. model, kerma and lag, which
// earlier versions did not write, keep their defaults when missing, but must
// be valid when there.
std::optional<DetectorState> parseState(std::string_view text);

} // namespace vd

#endif
