// Where the exposure index's settings live, and how the calibration is made.
//
// The calibration: "EI_Calibration.csv" in the correction folder, beside the
// bright and dark frames whose corrections it was measured through; the
// signal transfer file of image_quality/signal_transfer.h ("kerma_ugy,
// mean_adu"), one line per flat exposure of the corrected frame at a known
// detector air kerma (RQA5). The console adds a line for the frame on screen
// (recordCalibrationExposure); "vela-frame qa stp" writes the same file from
// saved corrected frames.
//
// The targets: "C:\DR_DATA\ExposureIndex.ini", section [TargetEI], one key
// per procedure or body part (e.g. "Chest=250") and "Default"; section
// [Procedure], key "Current", names the procedure the next exposures are
// for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"

namespace exposure_index {

inline constexpr char kCalibrationName[] = "EI_Calibration.csv";
inline constexpr char kSettingsPath[] = "C:\\DR_DATA\\ExposureIndex.ini";
inline constexpr char kTargetSection[] = "TargetEI";
inline constexpr char kDefaultKey[] = "Default";
inline constexpr char kProcedureSection[] = "Procedure";
inline constexpr char kCurrentKey[] = "Current";
// EI 250: 2.5 µGy at the detector, when the table says nothing.
inline constexpr int kDefaultTarget = 250;

struct Target {
    double exposureIndex = kDefaultTarget;
    std::string procedure; // the key it came from: the current procedure or "Default"
};
// The current procedure's target, else the table's default, else kDefaultTarget.
Target currentTarget();

// The procedures of the table with a target above 0, in file order, without
// "Default".
std::vector<std::string> procedures();
// The current procedure as the settings name it (empty for none).
std::string currentProcedure();
// Names `procedure` current; false when the settings could not be written.
bool chooseProcedure(const std::string& procedure);

// Adds (kermaUGy, the mean of the corrected frame's exposure region) to the
// calibration in `folder`, replacing a line at the same kerma. The first
// exposure also gets the line "0,0": the corrections take the dark frame
// off, so a corrected frame without exposure is 0. Fails, with the reason,
// when the kerma is not above 0, the old file is unreadable, or the new one
// cannot be written (the old one then stays whole).
platform::Status recordCalibrationExposure(const std::uint16_t* frame, int width, int height,
                                           double kermaUGy, const std::string& folder);

} // namespace exposure_index
