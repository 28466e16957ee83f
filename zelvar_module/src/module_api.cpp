// module_api.cpp - the 18 C functions of the detector module and its unit table.
#include "zelvar_module.h"

#include "register_codecs.h"
#include "unit.h"
#include "wire.h"

#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace zelvar {
namespace {

constexpr int kMaxUnits = 4;

// The unit table. It is never destroyed: a process that exits without
// ZELVAR_NetworkCallback(NULL) must not run destructors under live threads.
struct Registry {
    std::mutex mutex;
    std::array<std::shared_ptr<Unit>, kMaxUnits> units;
    std::atomic<ZELVAR_EventHandler> handler{nullptr};
};

Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

std::shared_ptr<Unit> findUnit(std::int32_t unitId)
{
    if (unitId < 0 || unitId >= kMaxUnits)
        return nullptr;
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto unit = reg.units[std::size_t(unitId)];
    return unit && !unit->ended() ? unit : nullptr;
}

// TCP connect with a bounded wait; returns the socket or -1.
int connectTo(const sockaddr_in& address, const LinkLimits& limits)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (r < 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        do
            r = ::poll(&p, 1, limits.connectMs);
        while (r < 0 && errno == EINTR);
        int error = 0;
        socklen_t length = sizeof error;
        if (r == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
            r = 0;
        else
            r = -1;
    }
    if (r < 0) {
        ::close(fd);
        return -1;
    }
    // Blocking from here: requests are sent whole (bounded by the send
    // timeout); the receive thread reads without waiting and polls.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    timeval sendTimeout{limits.sendMs / 1000, (limits.sendMs % 1000) * 1000};
    // Keepalive finds a detector that lost its power or its cable while the
    // link is quiet; the user timeout does the same when a request of ours
    // is never acknowledged, where keepalive does not probe.
    const int keepaliveS =
        limits.keepaliveIdleS + limits.keepaliveIntervalS * limits.keepaliveCount;
    const unsigned userTimeoutMs = unsigned(keepaliveS) * 1000u;
    const int one = 1;
    bool set = ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0
        && ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout) == 0
        && ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) == 0
        && ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &limits.keepaliveIdleS,
                        sizeof limits.keepaliveIdleS)
            == 0
        && ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &limits.keepaliveIntervalS,
                        sizeof limits.keepaliveIntervalS)
            == 0
        && ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &limits.keepaliveCount,
                        sizeof limits.keepaliveCount)
            == 0
        && ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs)
            == 0;
    if (!set) {
        // Without them a request could wait for ever, or a dead detector go unnoticed.
        ::close(fd);
        return -1;
    }
    return fd;
}

int sendTo(std::int32_t unitId, const wire::Message& message)
{
    auto unit = findUnit(unitId);
    return unit ? unit->send(message) : -1;
}

template <typename Record>
std::uint32_t changeTo(Record* record, std::uint32_t word, std::uint32_t (*encode)(const Record&),
                       Record (*decode)(std::uint32_t))
{
    if (!record)
        return word;
    if (word == 0xFFFFFFFFu)
        return encode(*record);
    *record = decode(word);
    return word;
}

} // namespace

void deliverEvent(std::int32_t unitId, std::uint32_t code, const void* payload)
{
    ZELVAR_EventHandler handler = registry().handler.load();
    if (handler)
        handler(unitId, code, payload, 0, 0, 0);
}

} // namespace zelvar

using namespace zelvar;

extern "C" {

int32_t ZELVAR_Init_Network(void)
{
    registry();
    return 0;
}

int32_t ZELVAR_NetworkCallback(ZELVAR_EventHandler handler)
{
    Registry& reg = registry();
    reg.handler.store(handler);
    if (handler)
        return 0;
    // Shut down: close every link, then join every receive thread. Events of
    // the closing links are dropped, as there is no handler any more.
    std::array<std::shared_ptr<Unit>, kMaxUnits> units;
    {
        std::lock_guard lock(reg.mutex);
        units = reg.units;
        reg.units = {};
    }
    for (auto& unit : units)
        if (unit)
            unit->shutdownLink();
    for (auto& unit : units) {
        if (!unit || !unit->thread().joinable())
            continue;
        if (unit->onOwnThread())
            unit->thread().detach(); // called from a handler: this thread ends on its own
        else
            unit->thread().join();
    }
    return 0;
}

int32_t ZELVAR_Connect(const char* address, int32_t port, const char* productTag,
                       const char* revision, int32_t reserved)
{
    (void)reserved;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    if (!address || port <= 0 || port > 65535
        || ::inet_pton(AF_INET, address, &target.sin_addr) != 1)
        return -1;
    target.sin_port = htons(std::uint16_t(port));

    Registry& reg = registry();
    {
        // Fail at once when every unit is taken, before waiting for a connect.
        std::lock_guard lock(reg.mutex);
        bool anyFree = false;
        for (auto& unit : reg.units)
            anyFree = anyFree || !unit || unit->exited();
        if (!anyFree)
            return -1;
    }
    const LinkLimits limits = linkLimits();
    int fd = connectTo(target, limits);
    if (fd < 0)
        return -1;

    std::lock_guard lock(reg.mutex);
    for (int id = 0; id < kMaxUnits; ++id) {
        auto& slot = reg.units[std::size_t(id)];
        if (slot && !slot->exited())
            continue;
        if (slot && slot->thread().joinable()) {
            // Its thread has delivered its last event and is returning.
            if (slot->onOwnThread())
                slot->thread().detach();
            else
                slot->thread().join();
        }
        slot = std::make_shared<Unit>(id, fd, limits);
        Unit::start(slot, productTag ? productTag : "", revision ? revision : "");
        return id;
    }
    ::close(fd);
    return -1;
}

int32_t ZELVAR_Disconnect(int32_t unitId)
{
    auto unit = findUnit(unitId);
    return unit ? unit->requestDisconnect() : -1;
}

int32_t ZELVAR_ResetVision(int32_t unitId)
{
    return sendTo(unitId, wire::makeReset());
}

int32_t ZELVAR_RequestConfig(int32_t unitId)
{
    return sendTo(unitId, wire::makeGetConfig());
}

int32_t ZELVAR_SetImageBuffer(int32_t unitId, uint8_t* buffer)
{
    auto unit = findUnit(unitId);
    if (!unit)
        return -1;
    unit->setBuffer(buffer);
    return 0;
}

int32_t ZELVAR_SetConfig(int32_t unitId, uint32_t gateMode, uint32_t gateTimingValue,
                         uint32_t gateTiming, uint32_t readyTiming, uint32_t elTiming,
                         uint32_t chargeTiming, uint32_t irCustom, uint32_t option)
{
    if (option > 0xFF)
        return -1; // eight option bits F0..F7
    auto unit = findUnit(unitId);
    return unit ? unit->sendConfig({gateMode, gateTimingValue, gateTiming, readyTiming, elTiming,
                                    chargeTiming, irCustom},
                                   option)
                : -1;
}

int32_t ZELVAR_SetReadyCommand(int32_t unitId, int32_t ledLower, int32_t ledUpper,
                               int32_t imageMode, int32_t act, int32_t hsm, int32_t readyToStart)
{
    ReadyCommandRecord record{ledLower, ledUpper, imageMode, act, hsm, readyToStart};
    auto unit = findUnit(unitId);
    return unit ? unit->sendReadyCommand(encodeReadyCommand(record)) : -1;
}

int32_t ZELVAR_SetNetwork(int32_t unitId, const char* address, const char* subnetMask,
                          const char* gateway, const char* dnsServer, int32_t port)
{
    for (const char* text : {address, subnetMask, gateway, dnsServer})
        if (!text || !wire::isDottedQuad(text))
            return -1;
    if (port <= 0 || port > 65535)
        return -1;
    return sendTo(unitId, wire::makeSetNetwork(address, subnetMask, gateway, dnsServer, port));
}

uint32_t ZELVAR_ChangeToGateMode(GateModeRecord* record, uint32_t word)
{
    return changeTo(record, word, encodeGateMode, decodeGateMode);
}
uint32_t ZELVAR_ChangeToGateTimingValue(GateTimingValueRecord* record, uint32_t word)
{
    return changeTo(record, word, encodeGateTimingValue, decodeGateTimingValue);
}
uint32_t ZELVAR_ChangeToGateTiming(GateTimingRecord* record, uint32_t word)
{
    return changeTo(record, word, encodeGateTiming, decodeGateTiming);
}
uint32_t ZELVAR_ChangeToReadyTiming(ReadyTimingRecord* record, uint32_t word)
{
    return changeTo(record, word, encodeReadyTiming, decodeReadyTiming);
}
uint32_t ZELVAR_ChangeToELTiming(ELTimingRecord* record, uint32_t word)
{
    return changeTo(record, word, encodeELTiming, decodeELTiming);
}
uint32_t ZELVAR_ChangeToChargeTiming(ChargeTimingRecord* record, uint32_t word)
{
    return changeTo(record, word, encodeChargeTiming, decodeChargeTiming);
}
uint32_t ZELVAR_ChangeToIRCustom(IRCustomRecord* record, uint32_t word)
{
    return changeTo(record, word, encodeIRCustom, decodeIRCustom);
}
uint32_t ZELVAR_ChangeToReadyCommand(ReadyCommandRecord* record, uint32_t word)
{
    return changeTo(record, word, encodeReadyCommand, decodeReadyCommand);
}

} // extern "C"
