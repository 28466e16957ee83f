// The two command ids every dialog knows: OK (or the default button) and
// Cancel. Escape and a close request end a dialog with kIdCancel.
#pragma once

namespace platform {

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

} // namespace platform
