// The workstation's warning beep, which needs the window system.
#pragma once

namespace platform {

// Where there is no sound device (or no display) it does nothing; it never fails.
void beep();

} // namespace platform
