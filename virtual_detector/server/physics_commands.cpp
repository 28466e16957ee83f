// physics_commands.cpp - model, kerma, lag and the model's constants on the control channel.
#include "physics_commands.h"

#include "edge_scene.h"
#include "physical_panel.h"

#include <cstdio>

namespace vd {

// Answers the physics commands of the control channel. physicsReport() puts the model's constants
// on one line. executePhysicsCommand() matches the command word and argument count, parses and
// checks the argument, applies it to the detector, and answers "ok" or "error: …". nullopt tells
// the caller that the words are none of these commands.
std::string physicsReport()
{
    char line[kMaxLineBytes];
    // The blur is reported in mm as sigma in pixels times the pitch; snprintf truncates at
    // kMaxLineBytes.
    std::snprintf(line, sizeof line,
                  "pitch-mm=%g fluence-per-mm2-ugy=%g gain-adu-per-ugy=%g efficiency=%g "
                  "blur-sigma-mm=%.4f electronic-noise-adu=%g offset-adu=%g edge-degrees=%g "
                  "edge-transmission=%g",
                  kPixelPitchMm, kRqa5PhotonFluence, kConversionGain, kQuantumEfficiency,
                  kBlurSigmaPixels * kPixelPitchMm, kElectronicNoiseAdu, kNominalOffset,
                  kEdgeAngleDegrees, kEdgeTransmission);
    return line;
}

std::optional<std::string> executePhysicsCommand(VirtualDetector& detector,
                                                 const std::vector<std::string>& words)
{
    // words must not be empty.
    const std::string& command = words[0];
    const std::size_t args = words.size() - 1;
    if (command == "physics" && args == 0)
        return "ok " + physicsReport();
    if (command == "model" && args == 1) {
        const auto model = parsePanelModel(words[1]);
        if (!model)
            return "error: model is panel or physical";
        detector.setModel(*model);
        return "ok";
    }
    if (command == "kerma" && args == 1) {
        const auto kerma = parseKerma(words[1]);
        if (!kerma)
            return "error: kerma is a decimal number of µGy from 0 to 1000 with at most 6 places";
        // The kerma becomes a dose rate at the current EXPPER, and only that rate is kept, so a
        // later change of EXPPER changes the kerma of later frames.
        const std::int32_t period = detector.state().exposePeriodMs;
        if (period <= 0)
            return "error: kerma needs an exposure period (EXPPER) above 0";
        const double rate = doseRateForKerma(*kerma, period);
        // Every error returns before anything is set, so a refused command changes nothing.
        if (rate > kMaxDoseRate)
            return "error: that kerma needs a dose rate above 1000 ADU per ms at this EXPPER";
        detector.setDoseRate(rate);
        return "ok";
    }
    if (command == "lag" && args == 1) {
        const auto lag = parseLagFraction(words[1]);
        if (!lag)
            return "error: lag is a decimal fraction from 0 to 0.2";
        detector.setLagFraction(*lag);
        return "ok";
    }
    // An unknown word, or a known one with the wrong number of arguments, falls through to here.
    return std::nullopt;
}

} // namespace vd
