// Control ids of the Calibration page (template 131).
#pragma once

namespace calibration_ids {

inline constexpr int kIdGetBright = 1021;
inline constexpr int kIdGetDark = 1022;
inline constexpr int kIdDeleteBrightFile = 1023;
inline constexpr int kIdBrightList = 1024; // sorted list of the bright files
inline constexpr int kIdBrightHigh = 1025; // percent
inline constexpr int kIdBrightLow = 1026;  // percent
inline constexpr int kIdDarkHigh = 1027;   // raw counts
inline constexpr int kIdDarkLow = 1028;    // raw counts
inline constexpr int kIdBpmGenerate = 1029;
inline constexpr int kIdBrightnessValue = 1030; // label beside the slider
inline constexpr int kIdContrastValue = 1031;   // label beside the slider
inline constexpr int kIdBrightnessSlider = 1032;
inline constexpr int kIdContrastSlider = 1033;
inline constexpr int kIdSaveBmp = 1034;
inline constexpr int kIdBmpPath = 1035;       // path of the last BMP written
inline constexpr int kIdDarkIndicator = 1036; // "EXIST" / "No Exist"
inline constexpr int kIdBpmIndicator = 1037;
// The "Dark Average" group, shown in the administrator view only: averaged
// dark frames, and the same count for bright frames when 1074 is ticked.
inline constexpr int kIdDarkAverage = 1071;
inline constexpr int kIdDarkAverageDone = 1072;  // disabled edit: frames of the run so far
inline constexpr int kIdDarkAverageCount = 1073; // frames a run averages, 1 .. 100
inline constexpr int kIdAverageBright = 1074;    // check box "Average bright frames"
inline constexpr int kIdDarkAverageFrame = 1075; // the group box
inline constexpr int kIdDarkAverageLabel = 1076; // "Number of Dark Frame ::"

} // namespace calibration_ids
