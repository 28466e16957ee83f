// The detector module library behind the console's seam: every call goes
// straight to the ZELVAR_ C function of libzelvar_module with the same
// arguments, and its result comes back unchanged.
#pragma once

#include "core/detector_module.h"

class ZelvarModule : public IDetectorModule {
public:
    int32_t Init_Network() override;
    int32_t NetworkCallback(ZELVAR_EventHandler handler) override;
    int32_t Connect(const char* address, int32_t port, const char* productTag, const char* revision,
                    int32_t reserved) override;
    int32_t Disconnect(int32_t unitId) override;
    int32_t ResetVision(int32_t unitId) override;
    int32_t RequestConfig(int32_t unitId) override;
    int32_t SetImageBuffer(int32_t unitId, uint8_t* buffer) override;
    int32_t SetConfig(int32_t unitId, uint32_t gateMode, uint32_t gateTimingValue,
                      uint32_t gateTiming, uint32_t readyTiming, uint32_t elTiming,
                      uint32_t chargeTiming, uint32_t irCustom, uint32_t option) override;
    int32_t SetReadyCommand(int32_t unitId, int32_t ledLower, int32_t ledUpper, int32_t imageMode,
                            int32_t act, int32_t hsm, int32_t readyToStart) override;
    int32_t SetNetwork(int32_t unitId, const char* address, const char* subnetMask,
                       const char* gateway, const char* dnsServer, int32_t port) override;
};
