// Control ids of the Acquisition page (dialog template 129).
#pragma once

namespace acquisition_ids {

inline constexpr int kIdImageMode = 1005;     // "Capture Memory Test": "Normal" / "Pattern"
inline constexpr int kIdDisplayShift = 1006;  // hidden admin list "0" .. "8"
inline constexpr int kIdNormalization = 1007; // hidden admin button
inline constexpr int kIdProgress = 1008;      // progress bar 0 .. 100
inline constexpr int kIdOptionF7 = 1009;
inline constexpr int kIdOffsetCorrection = 1010;
inline constexpr int kIdBpmCorrection = 1011;
inline constexpr int kIdFileName = 1012; // output file name
inline constexpr int kIdBrowse = 1013;
inline constexpr int kIdAcquisition = 1014;
inline constexpr int kIdReset = 1015;        // "RESET"
inline constexpr int kIdFolder = 1016;       // static showing the chosen folder
inline constexpr int kIdTimeLabel = 1017;    // "00/00/0000 00:00:00"
inline constexpr int kIdLedUpper = 1018;     // hidden, "Off" / "On"
inline constexpr int kIdLedLower = 1019;     // hidden, "Off" / "On"
inline constexpr int kIdReadyToStart = 1020; // hidden, "Off" / "On"
inline constexpr int kIdGFilter = 1021;      // median filter on or off
inline constexpr int kIdFullLoadImage = 1022;
inline constexpr int kIdGainCorrection = 1064;
inline constexpr int kIdOptionF6 = 1075;
inline constexpr int kIdOptionF5 = 1076;
inline constexpr int kIdOptionF4 = 1077;
inline constexpr int kIdOptionF3 = 1078;
inline constexpr int kIdOptionF2 = 1079;
inline constexpr int kIdOptionF1 = 1080;
inline constexpr int kIdOptionF0 = 1081;
inline constexpr int kIdAct = 1082;     // hidden, "OFF" / "ON"
inline constexpr int kIdHsm = 1083;     // hidden, "OFF" / "ON"
inline constexpr int kIdRotate0 = 1084; // first of the radio group "0", "90", "180", "270"
inline constexpr int kIdRotate90 = 1085;
inline constexpr int kIdRotate180 = 1086;
inline constexpr int kIdRotate270 = 1087;
inline constexpr int kIdNormalizationFrame = 1110; // hidden admin group frame

// The check box of option bit i ("Fi").
inline constexpr int kIdOptionBit[8] = {kIdOptionF0, kIdOptionF1, kIdOptionF2, kIdOptionF3,
                                        kIdOptionF4, kIdOptionF5, kIdOptionF6, kIdOptionF7};

} // namespace acquisition_ids
