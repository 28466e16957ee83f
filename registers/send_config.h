// The seven register words and the option mask sent to the detector in one
// configuration message, in the order the module takes them.
#pragma once

#include <cstdint>

#include "core/detector_module.h"
#include "registers/register_words.h"

// The module's result; a negative unit id is ignored by the module.
inline int32_t SendConfig(IDetectorModule& module, int32_t unit, const RegisterWords& words,
                          uint32_t option)
{
    return module.SetConfig(unit, words.GateMode, words.GateTimingValue, words.GateTiming,
                            words.ReadyTiming, words.ELTiming, words.ChargeTiming, words.IRCustom,
                            option);
}
