/*
 * A detector-module double that records each call as a ModuleCall holding its name, numbers,
 * texts, pointer and a readable text, and answers with a result scripted by name (0 by default).
 * It keeps the registered event handler and image buffer so tests can deliver events to the code
 * under test. Delivery runs either on the caller's thread or on a thread of its own, while the
 * caller's thread handles posted Qt events. After either kind of delivery, the after-delivery hook
 * runs. A mutex guards the recorded calls, scripted results, handler and buffer, because the
 * handler may record calls from another thread.
 */
#include "tests/support/recording_detector_module.h"

#include <QCoreApplication>

#include <chrono>
#include <sstream>
#include <thread>

namespace {

// Formats a call as `name(a, b)`; for example, "ZELVAR_Disconnect" with {"3"} gives
// "ZELVAR_Disconnect(3)", and no arguments give "name()".
std::string joined(const std::string& name, const std::vector<std::string>& arguments)
{
    std::ostringstream text;
    text << name << "(";
    for (size_t i = 0; i < arguments.size(); ++i)
        text << (i ? ", " : "") << arguments[i];
    text << ")";
    return text.str();
}

// A null C string is shown as "(null)", because constructing a std::string from a null pointer is
// undefined.
std::string textOf(const char* text)
{
    return text ? text : "(null)";
}

} // namespace

// Connect answers with this value, not with anything set through setResult.
void RecordingDetectorModule::setConnectResult(int32_t unitId)
{
    std::lock_guard lock(m_mutex);
    m_nConnectResult = unitId;
}

// Keyed by the recorded name, such as "ZELVAR_Disconnect"; a second call for the same name
// replaces the first value.
void RecordingDetectorModule::setResult(const std::string& name, int32_t result)
{
    std::lock_guard lock(m_mutex);
    m_results[name] = result;
}

// Returns a copy taken under the lock, so a test can walk it while another thread keeps recording.
std::vector<ModuleCall> RecordingDetectorModule::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<std::string> RecordingDetectorModule::callNames() const
{
    std::vector<std::string> names;
    for (const ModuleCall& call : calls())
        names.push_back(call.name);
    return names;
}

// Filters the copy and keeps the recording order, so the nth match is the nth such call.
std::vector<ModuleCall> RecordingDetectorModule::callsNamed(const std::string& name) const
{
    std::vector<ModuleCall> named;
    for (const ModuleCall& call : calls()) {
        if (call.name == name)
            named.push_back(call);
    }
    return named;
}

// Only the recorded calls go; scripted results, the handler and the buffer stay.
void RecordingDetectorModule::clearCalls()
{
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

ZELVAR_EventHandler RecordingDetectorModule::handler() const
{
    std::lock_guard lock(m_mutex);
    return m_handler;
}

uint8_t* RecordingDetectorModule::imageBuffer() const
{
    std::lock_guard lock(m_mutex);
    return m_pImageBuffer;
}

// The handler is read once under the lock and then called outside it, so the handler may record
// calls without deadlocking; with no handler, delivery answers 0 and the last three arguments are
// always 0.
int32_t RecordingDetectorModule::callHandler(int32_t unitId, uint32_t eventCode,
                                             const void* payload) const
{
    ZELVAR_EventHandler h = handler();
    return h ? h(unitId, eventCode, payload, 0, 0, 0) : 0;
}

// Runs the handler on the caller's thread and then the after-delivery hook, so the hook sees
// whatever the handler left behind.
int32_t RecordingDetectorModule::deliver(int32_t unitId, uint32_t eventCode,
                                         const void* payload) const
{
    const int32_t result = callHandler(unitId, eventCode, payload);
    if (m_afterDelivery)
        m_afterDelivery();
    return result;
}

// The handler runs on a thread of its own, as reports from the detector would. Meanwhile the
// caller's thread sends posted events about every millisecond, so a handler waiting on work posted
// to that thread can finish. `result` is written before `done` and read only after the join.
int32_t RecordingDetectorModule::deliverFromModuleThread(int32_t unitId, uint32_t eventCode,
                                                         const void* payload) const
{
    std::atomic<bool> done{false};
    int32_t result = 0;
    std::thread receiver([&] {
        result = callHandler(unitId, eventCode, payload);
        done = true;
    });
    while (!done) {
        QCoreApplication::sendPostedEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    receiver.join();
    // Progress and band reports are posted without waiting: handle them too.
    QCoreApplication::sendPostedEvents();
    if (m_afterDelivery)
        m_afterDelivery();
    return result;
}

// The scripted result is looked up by name before the call is stored; an unscripted name gives 0.
int32_t RecordingDetectorModule::record(ModuleCall call)
{
    std::lock_guard lock(m_mutex);
    auto scripted = m_results.find(call.name);
    int32_t result = scripted == m_results.end() ? 0 : scripted->second;
    m_calls.push_back(std::move(call));
    return result;
}

int32_t RecordingDetectorModule::Init_Network()
{
    return record({.name = "ZELVAR_Init_Network", .text = "ZELVAR_Init_Network()"});
}

// The handler is stored before the call is recorded, and the record shows only whether a handler
// was given.
int32_t RecordingDetectorModule::NetworkCallback(ZELVAR_EventHandler handler)
{
    {
        std::lock_guard lock(m_mutex);
        m_handler = handler;
    }
    return record({.name = "ZELVAR_NetworkCallback",
                   .pointer = reinterpret_cast<const void*>(handler),
                   .text = joined("ZELVAR_NetworkCallback", {handler ? "handler" : "(null)"})});
}

int32_t RecordingDetectorModule::Connect(const char* address, int32_t port, const char* productTag,
                                         const char* revision, int32_t reserved)
{
    const char* name = "ZELVAR_Connect";
    // The call is recorded, but its scripted result is dropped: only setConnectResult decides the
    // unit ID returned.
    record({.name = name,
            .numbers = {port, reserved},
            .texts = {textOf(address), textOf(productTag), textOf(revision)},
            .text = joined(name,
                           {textOf(address), std::to_string(port), textOf(productTag),
                            textOf(revision), std::to_string(reserved)})});
    std::lock_guard lock(m_mutex);
    return m_nConnectResult;
}

int32_t RecordingDetectorModule::Disconnect(int32_t unitId)
{
    return record({.name = "ZELVAR_Disconnect",
                   .numbers = {unitId},
                   .text = joined("ZELVAR_Disconnect", {std::to_string(unitId)})});
}

int32_t RecordingDetectorModule::ResetVision(int32_t unitId)
{
    return record({.name = "ZELVAR_ResetVision",
                   .numbers = {unitId},
                   .text = joined("ZELVAR_ResetVision", {std::to_string(unitId)})});
}

int32_t RecordingDetectorModule::RequestConfig(int32_t unitId)
{
    return record({.name = "ZELVAR_RequestConfig",
                   .numbers = {unitId},
                   .text = joined("ZELVAR_RequestConfig", {std::to_string(unitId)})});
}

// Kept so that imageBuffer() hands tests the buffer the code under test registered.
int32_t RecordingDetectorModule::SetImageBuffer(int32_t unitId, uint8_t* buffer)
{
    {
        std::lock_guard lock(m_mutex);
        m_pImageBuffer = buffer;
    }
    return record({.name = "ZELVAR_SetImageBuffer",
                   .numbers = {unitId},
                   .pointer = buffer,
                   .text = joined("ZELVAR_SetImageBuffer",
                                  {std::to_string(unitId), buffer ? "buffer" : "(null)"})});
}

int32_t RecordingDetectorModule::SetConfig(int32_t unitId, uint32_t gateMode,
                                           uint32_t gateTimingValue, uint32_t gateTiming,
                                           uint32_t readyTiming, uint32_t elTiming,
                                           uint32_t chargeTiming, uint32_t irCustom,
                                           uint32_t option)
{
    // Widened to int64_t so each uint32_t argument keeps its value; the text lists them in
    // argument order, unit ID first.
    std::vector<int64_t> numbers{unitId,   gateMode,     gateTimingValue, gateTiming, readyTiming,
                                 elTiming, chargeTiming, irCustom,        option};
    std::vector<std::string> shown;
    for (int64_t n : numbers)
        shown.push_back(std::to_string(n));
    return record({.name = "ZELVAR_SetConfig",
                   .numbers = numbers,
                   .text = joined("ZELVAR_SetConfig", shown)});
}

int32_t RecordingDetectorModule::SetReadyCommand(int32_t unitId, int32_t ledLower, int32_t ledUpper,
                                                 int32_t imageMode, int32_t act, int32_t hsm,
                                                 int32_t readyToStart)
{
    std::vector<int64_t> numbers{unitId, ledLower, ledUpper, imageMode, act, hsm, readyToStart};
    std::vector<std::string> shown;
    for (int64_t n : numbers)
        shown.push_back(std::to_string(n));
    return record({.name = "ZELVAR_SetReadyCommand",
                   .numbers = numbers,
                   .text = joined("ZELVAR_SetReadyCommand", shown)});
}

int32_t RecordingDetectorModule::SetNetwork(int32_t unitId, const char* address,
                                            const char* subnetMask, const char* gateway,
                                            const char* dnsServer, int32_t port)
{
    // The addresses go in `texts` in argument order, and only the unit ID and port go in
    // `numbers`.
    return record(
        {.name = "ZELVAR_SetNetwork",
         .numbers = {unitId, port},
         .texts = {textOf(address), textOf(subnetMask), textOf(gateway), textOf(dnsServer)},
         .text = joined("ZELVAR_SetNetwork",
                        {std::to_string(unitId), textOf(address), textOf(subnetMask),
                         textOf(gateway), textOf(dnsServer), std::to_string(port)})});
}
