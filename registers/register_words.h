// The register set: the seven words of the configuration call, the
// parameter file and the Write Register message, always in this order, and
// the ready command word beside them. The console never looks inside a word;
// registers/register_table.h decodes and encodes them.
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

    bool operator==(const RegisterWords&) const = default;
};

struct RegisterSet {
    RegisterWords words;
    uint32_t ReadyCommand = 0; // shown on the Acquisition page
};

// The console's default words: shown when the Setting page is created and by
// Default, never changed. Words from files or the detector are only shown.
inline constexpr RegisterSet kDefaultRegisterSet{
    {
        .GateMode = 0x50000067,
        .GateTimingValue = 0x00A0001E,
        .GateTiming = 0x09C40001,
        .ReadyTiming = 0x0FA000C8,
        .ELTiming = 0x800A03E8,
        .ChargeTiming = 0x0004073C,
        .IRCustom = 0x03E80000,
    },
    0x80000000,
};
