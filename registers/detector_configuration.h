// The detector's configuration as one configuration message carries it: the
// seven register words, in the order the module takes them, and the option
// mask. The parameter file holds the same pair. No widgets: the pages it is
// read from are registers/configuration_from_pages.h.
#pragma once

#include <cstdint>

#include "core/detector_module.h"
#include "registers/register_words.h"

struct DetectorConfiguration {
    RegisterWords words;
    uint32_t option = 0; // bits 0..7: the Acquisition page's boxes F0..F7

    bool operator==(const DetectorConfiguration&) const = default;
};

// Sends it with ZELVAR_SetConfig; the module's result. The module ignores a
// negative unit id.
inline int32_t SendConfiguration(IDetectorModule& module, int32_t unit,
                                 const DetectorConfiguration& configuration)
{
    const RegisterWords& words = configuration.words;
    return module.SetConfig(unit, words.GateMode, words.GateTimingValue, words.GateTiming,
                            words.ReadyTiming, words.ELTiming, words.ChargeTiming, words.IRCustom,
                            configuration.option);
}
