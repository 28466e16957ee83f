// Control ids of the main window (dialog template 102).
#pragma once

#include "platform/dialog_ids.h"

namespace main_window_ids {

inline constexpr int kIdQuit = platform::kIdOk; // the default button
inline constexpr int kIdImageArea = 1000;       // static black frame; the image view draws here
inline constexpr int kIdPixelReadout = 1001;    // single-line edit under the image
inline constexpr int kIdEventLog = 1002;        // list view, report mode
inline constexpr int kIdTab = 1003;             // tab control with the three pages
inline constexpr int kIdReadRegister = 1004;
inline constexpr int kIdWriteRegister = 1005;
inline constexpr int kIdDefault = 1006;
inline constexpr int kIdSaveValue = 1007;
inline constexpr int kIdLoadValue = 1008;
inline constexpr int kIdAdmin = 1074;

// The window menu's "&About Vela..." (the system menu's command id).
inline constexpr int kIdSystemCommandAbout = 16;

} // namespace main_window_ids
