// The console's string table.
#pragma once

#include <QString>

inline constexpr int kIdsAboutBox = 101;          // "&About Vela..."
inline constexpr int kIdsSocketsInitFailed = 103; // "Windows sockets initialization failed."

// The string with this id, or an empty text for an unknown id.
QString loadString(int id);
