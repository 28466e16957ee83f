// link_limits.cpp - the limits in force for new links.
#include "link_limits.h"

#include "register_codecs.h"

#include <algorithm>
#include <mutex>

namespace zelvar {
namespace {

// Guards g_limits, so every reader gets a whole copy, never a half-replaced one.
std::mutex g_mutex;
// Default-constructed, so links use LinkLimits' defaults until setLinkLimits is called.
LinkLimits g_limits;

} // namespace

LinkLimits linkLimits()
{
    std::lock_guard lock(g_mutex);
    return g_limits;
}

int programmedExposureMs(std::uint32_t gateTiming, std::uint32_t readyTiming,
                         std::uint32_t elTiming, std::uint32_t chargeTiming, std::uint32_t irCustom)
{
    const ChargeTimingRecord charge = decodeChargeTiming(chargeTiming);
    // The same terms as kLongestExposureMs: each field below 0 counts as 0, and the gate scans
    // contribute GLOOP times GSCANI. For example, 3 loops 100 ms apart add 300 ms.
    return std::max(0, decodeIRCustom(irCustom).detectorReadyTime)
        + std::max(0, decodeELTiming(elTiming).elPulseWidth)
        + std::max(0, decodeReadyTiming(readyTiming).elToRdy)
        + std::max(0, charge.gateLoop) * std::max(0, charge.gateScanInterval)
        + std::max(0, decodeGateTiming(gateTiming).exposePeriod);
}

void setLinkLimits(const LinkLimits& limits)
{
    std::lock_guard lock(g_mutex);
    // Only links opened afterwards read the new values; each link holds a copy of the limits it
    // was opened with.
    g_limits = limits;
}

} // namespace zelvar
