/*
 * Reads the idle-lock time in minutes from the security settings file. A missing value gives the
 * default. A value outside 1 to the maximum is reported on stderr and replaced by the default, so
 * no file value can turn the lock off.
 */
#include "app/idle_lock_setting.h"

#include <cstdio>

#include "platform/profile.h"

std::chrono::minutes idleLockTime()
{
    const int minutes = profile::getInt(kSecuritySettingsPath, "Security", "IdleLockMinutes",
                                        kDefaultIdleLockMinutes);
    // For example, 0 or 600 prints the warning and yields 10 minutes, while 480 is kept.
    if (minutes < 1 || minutes > kMaxIdleLockMinutes) {
        std::fprintf(stderr,
                     "vela: [Security] IdleLockMinutes=%d in %s is outside 1 to %d; the console "
                     "locks after %d minutes\n",
                     minutes, kSecuritySettingsPath, kMaxIdleLockMinutes, kDefaultIdleLockMinutes);
        return std::chrono::minutes(kDefaultIdleLockMinutes);
    }
    return std::chrono::minutes(minutes);
}
