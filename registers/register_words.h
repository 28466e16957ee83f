// The seven register words of the configuration call, the parameter file and
// the Write Register message, always in this order.
#pragma once

#include <cstdint>

struct RegisterWords {
    uint32_t GateMode = 0;
    uint32_t GateTimingValue = 0;
    uint32_t GateTiming = 0;
    uint32_t ReadyTiming = 0;
    uint32_t ELTiming = 0;
    uint32_t ChargeTiming = 0;
    uint32_t IRCustom = 0;
};
