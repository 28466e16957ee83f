/*
 * Forwards each IDetectorModule call to the ZELVAR_ function of the same name, passing the
 * arguments in the same order and returning its int32_t result unchanged. The adapter keeps no
 * state and checks nothing, so every error code reaches the caller as is. Any order of calls,
 * thread rules or lifetimes of buffers and handlers are set by the library, not by this class.
 */
#include "detector/zelvar_module_adapter.h"

int32_t ZelvarModule::Init_Network()
{
    return ZELVAR_Init_Network();
}

int32_t ZelvarModule::NetworkCallback(ZELVAR_EventHandler handler)
{
    return ZELVAR_NetworkCallback(handler);
}

int32_t ZelvarModule::Connect(const char* address, int32_t port, const char* productTag,
                              const char* revision, int32_t reserved)
{
    return ZELVAR_Connect(address, port, productTag, revision, reserved);
}

int32_t ZelvarModule::Disconnect(int32_t unitId)
{
    return ZELVAR_Disconnect(unitId);
}
int32_t ZelvarModule::ResetVision(int32_t unitId)
{
    return ZELVAR_ResetVision(unitId);
}
int32_t ZelvarModule::RequestConfig(int32_t unitId)
{
    return ZELVAR_RequestConfig(unitId);
}

// The buffer pointer is handed on as it is; the adapter neither allocates nor frees it.
int32_t ZelvarModule::SetImageBuffer(int32_t unitId, uint8_t* buffer)
{
    return ZELVAR_SetImageBuffer(unitId, buffer);
}

// All eight settings are uint32_t, so two swapped at a call site still compile; their order must
// match the library's.
int32_t ZelvarModule::SetConfig(int32_t unitId, uint32_t gateMode, uint32_t gateTimingValue,
                                uint32_t gateTiming, uint32_t readyTiming, uint32_t elTiming,
                                uint32_t chargeTiming, uint32_t irCustom, uint32_t option)
{
    return ZELVAR_SetConfig(unitId, gateMode, gateTimingValue, gateTiming, readyTiming, elTiming,
                            chargeTiming, irCustom, option);
}

// Like SetConfig, six int32_t settings follow the unit id, and only their order tells them apart.
int32_t ZelvarModule::SetReadyCommand(int32_t unitId, int32_t ledLower, int32_t ledUpper,
                                      int32_t imageMode, int32_t act, int32_t hsm,
                                      int32_t readyToStart)
{
    return ZELVAR_SetReadyCommand(unitId, ledLower, ledUpper, imageMode, act, hsm, readyToStart);
}

int32_t ZelvarModule::SetNetwork(int32_t unitId, const char* address, const char* subnetMask,
                                 const char* gateway, const char* dnsServer, int32_t port)
{
    return ZELVAR_SetNetwork(unitId, address, subnetMask, gateway, dnsServer, port);
}
