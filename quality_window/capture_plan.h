// The captures of a Detector QA series, in the order the window guides them:
// one flat frame at each kerma of the dose series (for the STP), the flat
// frames at the noise kerma (for the NNPS), two frames without exposure right
// after the last of them (what the first still holds of the flat above the
// second is the lag), then the tilted edge in both orientations at the noise
// kerma (for the MTF). Qt-free.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quality {

enum class CaptureKind {
    Flat,           // empty beam
    Dark,           // no exposure (option F6), after a flat
    EdgeVertical,   // the edge runs down the columns: MTF along the rows
    EdgeHorizontal, // the edge runs along the rows: MTF along the columns
};

struct CaptureStep {
    CaptureKind kind = CaptureKind::Flat;
    double kermaUGy = 0; // detector air kerma; 0 for Dark
    bool forStp = false; // a flat of the dose series
};

struct PlanSettings {
    std::vector<double> stpKermaUGy{1, 2, 4, 8};
    double noiseKermaUGy = 2.5; // flats for the NNPS and the edges
    int flatFrames = 4;
    int edgeFrames = 2; // per orientation
};

// Limits the window's controls hold the settings to.
inline constexpr double kMaxPlanKermaUGy = 100.0;
inline constexpr int kMaxPlanFrames = 16;

std::vector<CaptureStep> capturePlan(const PlanSettings& settings);

// What the operator sets at the generator for the step, e.g. "Empty beam,
// 2.5 µGy at the detector" or "No exposure (dark frame)".
std::string stepInstruction(const CaptureStep& step);

// "1, 2, 4, 8": two or more different kerma values above 0 and up to
// kMaxPlanKermaUGy, separated by commas or blanks, in any order (returned
// rising); nothing otherwise.
std::optional<std::vector<double>> parseKermaList(std::string_view text);

} // namespace quality
