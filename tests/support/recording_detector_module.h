// RecordingDetectorModule: a test double of the detector module seam
// (IDetectorModule) that records every call, in order, with its arguments,
// and answers as the test scripted. The register codecs are not part of the
// seam: the console decodes and encodes words itself (registers/register_table.h).
//
//   RecordingDetectorModule module;
//   module.setConnectResult(3);                    // ZELVAR_Connect returns unit 3
//   ... run the console against it ...
//   EXPECT_EQ(module.callNames(), (std::vector<std::string>{
//       "ZELVAR_Init_Network", "ZELVAR_NetworkCallback", "ZELVAR_Connect"}));
//   EXPECT_EQ(module.callsNamed("ZELVAR_Connect")[0].text,
//             "ZELVAR_Connect(192.168.3.121, 7000, zelvar, 8529, 0)");
//   ConnectReport ok{0};
//   module.deliver(3, EV_CONNECT, &ok);            // as the receive thread would
//
// Calls may come from any thread; the record is guarded by a mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/detector_module.h"

struct ModuleCall {
    std::string name;               // the C function's name, e.g. "ZELVAR_SetConfig"
    std::vector<int64_t> numbers;   // integer arguments in order (unit id first where there is one)
    std::vector<std::string> texts; // text arguments in order
    const void* pointer = nullptr;  // buffer, record or handler argument
    std::string text; // "ZELVAR_SetConfig(0, 1342177383, ...)": all arguments in order
};

class RecordingDetectorModule : public IDetectorModule {
public:
    // --- script ---
    // What ZELVAR_Connect returns (default 0: unit 0 connected; negative: failed).
    void setConnectResult(int32_t unitId);
    // What a call of this name returns (default 0). Not for the codecs.
    void setResult(const std::string& name, int32_t result);

    // --- record ---
    std::vector<ModuleCall> calls() const;
    // Names in order.
    std::vector<std::string> callNames() const;
    std::vector<ModuleCall> callsNamed(const std::string& name) const;
    void clearCalls();

    // The handler last registered (nullptr after NetworkCallback(nullptr)).
    ZELVAR_EventHandler handler() const;
    // The buffer last given with SetImageBuffer, or nullptr.
    uint8_t* imageBuffer() const;

    // Calls the registered handler on the calling thread as the module would
    // (three unused words 0); returns its result, or 0 without a handler.
    // Then runs what the fixture set to follow each delivery.
    int32_t deliver(int32_t unitId, uint32_t eventCode, const void* payload) const;
    // Runs on the calling thread after each delivery, e.g. to wait for the
    // raw files the frame pipeline writes on a thread of its own.
    void setAfterDelivery(std::function<void()> after) { m_afterDelivery = std::move(after); }
    // Calls the handler on a new thread, as a receive thread would, while the
    // calling (GUI) thread keeps handling queued calls until it returns and
    // then handles what it posted.
    int32_t deliverFromModuleThread(int32_t unitId, uint32_t eventCode, const void* payload) const;

    // --- IDetectorModule ---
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

private:
    // The handler's call alone, on the calling thread.
    int32_t callHandler(int32_t unitId, uint32_t eventCode, const void* payload) const;
    int32_t record(ModuleCall call);

    mutable std::mutex m_mutex;
    std::vector<ModuleCall> m_calls;
    std::map<std::string, int32_t> m_results;
    int32_t m_nConnectResult = 0;
    ZELVAR_EventHandler m_handler = nullptr;
    uint8_t* m_pImageBuffer = nullptr;
    std::function<void()> m_afterDelivery;
};
