// How long the console may be left alone before it locks (app/idle_lock.h):
// "C:\DR_DATA\Security.ini", section [Security], key IdleLockMinutes, 1 to
// 480; 10 when the file or key is missing. A value outside those bounds
// cannot turn the lock off: it is reported on stderr and 10 is used.
#pragma once

#include <chrono>

inline constexpr char kSecuritySettingsPath[] = "C:\\DR_DATA\\Security.ini";
inline constexpr int kDefaultIdleLockMinutes = 10;
inline constexpr int kMaxIdleLockMinutes = 480;

std::chrono::minutes idleLockTime();
