// link_limits.h - every time limit of a detector link, in one place.
//
// The console always runs with the defaults. The module's own tests shorten
// them, so that a detector that hangs is given up in a second rather than in
// minutes; the shared library does not export this, only the static build the
// tests link does.
#ifndef ZELVAR_LINK_LIMITS_H
#define ZELVAR_LINK_LIMITS_H

#include <cstdint>

namespace zelvar {

// The longest a detector may take from acknowledging a start command to
// beginning its frame, from the widest values its timing registers can hold
// (what the console's pages allow is less): Detector Ready Time 32,767 ms, an
// EL pulse of 8,191 ms, ELtoRDY 1,023 ms, 255 gate scans (GLOOP) 1,023 ms
// apart (GSCANI), and the exposure period EXPPER 32,767 ms.
inline constexpr int kLongestExposureMs = 32767 + 8191 + 1023 + 255 * 1023 + 32767; // 335,613

// The same sum for the register words a detector is programmed with (a
// negative time counts as 0): Detector Ready Time (IRCustom), the EL pulse
// (ELTiming), ELtoRDY (ReadyTiming), GLOOP x GSCANI (ChargeTiming) and EXPPER
// (GateTiming).
int programmedExposureMs(std::uint32_t gateTiming, std::uint32_t readyTiming,
                         std::uint32_t elTiming, std::uint32_t chargeTiming,
                         std::uint32_t irCustom);

struct LinkLimits {
    int connectMs = 2000;  // TCP connect inside ZELVAR_Connect
    int greetingMs = 3000; // greeting answer, on the unit's thread
    int sendMs = 2000;     // a request that cannot be sent in this time breaks the link
    int messageMs = 4000;  // a message begun outside a frame must be whole in this time
    // A start command's acknowledgement must be followed by its frame within
    // this time. Giving up a frame that is still coming costs the patient a
    // second dose, so a minute more than the registers allow.
    int exposureMs = kLongestExposureMs + 60000;
    // Once the module knows the registers the detector runs with (from an
    // acknowledged SetConfig or Reset, or from its Config report), the frame
    // is due within the exposure they program plus this margin for the
    // read-out, so that a silent detector is noticed seconds after its frame
    // was due; never later than exposureMs.
    int exposureMarginMs = 10000;
    // Inside a frame at least progressBytes must arrive in every
    // progressWindowMs: 256 KiB/s, far below any working detector link,
    // so a frame takes at most 72 s.
    int progressWindowMs = 4000;
    std::uint32_t progressBytes = 1u << 20;
    // TCP keepalive: a link silent for keepaliveIdleS seconds is probed every
    // keepaliveIntervalS seconds, and keepaliveCount unanswered probes end it;
    // unacknowledged requests end it after the same time.
    int keepaliveIdleS = 4;
    int keepaliveIntervalS = 2;
    int keepaliveCount = 3;
};

// The limits for links opened from now on. Any thread.
LinkLimits linkLimits();
// Replaces them for links opened afterwards; a link keeps the limits it
// was opened with. For tests.
void setLinkLimits(const LinkLimits& limits);

} // namespace zelvar

#endif
