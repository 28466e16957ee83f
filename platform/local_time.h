// Local time, sleep and the socket layer: the small host services the
// console uses that need no window system.
#pragma once

#include <functional>
#include <optional>

namespace platform {

struct LocalTime {
    int year = 0;  // four digits
    int month = 0; // 1..12
    int day = 0;   // 1..31
    int hour = 0;  // 0..23
    int minute = 0;
    int second = 0;
};

// The current calendar time, read once in whole seconds and converted to
// local time; nothing when the conversion fails. Any thread.
std::optional<LocalTime> localTimeNow();

// Replaces the clock (tests pin the time or make it fail); an empty function
// restores the host clock. Not for use while other threads read the time.
void setLocalTimeSource(std::function<std::optional<LocalTime>()> source);

// Blocks the calling thread for `milliseconds` (nothing for 0 or less).
void sleepMilliseconds(int milliseconds);

// Starts the host's socket layer; false when sockets cannot be used. On Linux
// sockets need no start-up, so this is true unless a test pretends otherwise.
bool startSockets();
void setSocketsUnavailableForTests(bool unavailable);

} // namespace platform
