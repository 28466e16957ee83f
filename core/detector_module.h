// The console's seam to the detector module library.
//
// Everything the console sends to the detector goes through this interface,
// so a test can put a recording double in place of the real library. The
// functions map one to one onto the ZELVAR_ C functions, with the same
// arguments and results. The register codecs (ZELVAR_ChangeTo...) are pure
// functions over words and records and are not part of the seam: the console
// calls the shared codecs directly (registers/register_table.h).
#pragma once

#include <cstdint>

#include "zelvar_module.h"

class IDetectorModule {
public:
    virtual ~IDetectorModule() = default;

    virtual int32_t Init_Network() = 0;
    virtual int32_t NetworkCallback(ZELVAR_EventHandler handler) = 0;
    virtual int32_t Connect(const char* address, int32_t port, const char* productTag,
                            const char* revision, int32_t reserved) = 0;
    virtual int32_t Disconnect(int32_t unitId) = 0;
    virtual int32_t ResetVision(int32_t unitId) = 0;
    virtual int32_t RequestConfig(int32_t unitId) = 0;
    virtual int32_t SetImageBuffer(int32_t unitId, uint8_t* buffer) = 0;
    virtual int32_t SetConfig(int32_t unitId, uint32_t gateMode, uint32_t gateTimingValue,
                              uint32_t gateTiming, uint32_t readyTiming, uint32_t elTiming,
                              uint32_t chargeTiming, uint32_t irCustom, uint32_t option) = 0;
    virtual int32_t SetReadyCommand(int32_t unitId, int32_t ledLower, int32_t ledUpper,
                                    int32_t imageMode, int32_t act, int32_t hsm,
                                    int32_t readyToStart) = 0;
    virtual int32_t SetNetwork(int32_t unitId, const char* address, const char* subnetMask,
                               const char* gateway, const char* dnsServer, int32_t port) = 0;
};

// The word that the module's ChangeTo functions take as a request to
// encode; no record encodes to it, so it cannot be decoded either.
inline constexpr uint32_t kEncodeWord = 0xFFFFFFFFu;
