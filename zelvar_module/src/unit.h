// unit.h - one detector link of the module: its socket, receive thread and image buffer.
#ifndef ZELVAR_UNIT_H
#define ZELVAR_UNIT_H

#include "link_limits.h"
#include "wire.h"
#include "zelvar_module.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zelvar {

// Delivers one event to the registered handler (or drops it when none is).
void deliverEvent(std::int32_t unitId, std::uint32_t code, const void* payload);

class Unit {
public:
    Unit(std::int32_t id, int fd, const LinkLimits& limits);
    ~Unit();
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    // Starts the receive thread, which sends the greeting first. The thread
    // keeps the unit alive until it returns.
    static void start(const std::shared_ptr<Unit>& unit, std::string productTag,
                      std::string revision);

    // Sends a request; during the greeting it first waits (at most the
    // greeting's timeout) for the detector's answer. -1 when the greeting
    // failed or the link has ended.
    int send(const wire::Message& message);
    void setBuffer(std::uint8_t* buffer);
    // ZELVAR_Disconnect: breaks the link and forgets the buffer before it returns.
    int requestDisconnect();
    // Breaks the link without promising EV_DISCONNECT (module shutdown).
    void shutdownLink();

    // The link has ended (its last events may still be on their way); the
    // unit takes no more calls.
    bool ended() const { return m_ended.load(); }
    // The thread has delivered its last event; the slot may be reused.
    bool exited() const { return m_exited.load(); }
    bool onOwnThread() const { return std::this_thread::get_id() == m_thread.get_id(); }
    std::thread& thread() { return m_thread; }

private:
    enum class Received { Data, Closed, TimedOut, Failed };

    void run(std::string productTag, std::string revision);
    Received receive(void* to, std::uint32_t length, int timeoutMs, std::uint32_t& got);
    Received receiveFrameBytes(std::uint32_t frameOffset, std::uint32_t length, int timeoutMs,
                               bool& drained, std::uint32_t& got);
    bool sendAll(const std::uint8_t* data, std::size_t length);
    void reportImage(std::int32_t status, std::uint32_t frameBytes);
    void finish(bool frameUnderWay, std::uint32_t frameBytes, std::int32_t connectResult);

    const std::int32_t m_id;
    const LinkLimits m_limits;
    std::thread m_thread;

    std::mutex m_sendMutex; // guards m_fd against close; serialises requests
    int m_fd;

    std::mutex m_bufferMutex; // held while bytes are received into m_buffer
    std::uint8_t* m_buffer = nullptr;

    std::mutex m_endMutex; // orders ZELVAR_Disconnect against the thread's end
    bool m_disconnectRequested = false;
    bool m_endDecided = false;
    bool m_reportsDisconnect = false;

    // Requests made during the greeting wait here for its outcome.
    std::mutex m_greetingMutex;
    std::condition_variable m_greetingEnded;
    std::atomic<bool> m_established{false};
    std::atomic<bool> m_closing{false}; // set by ZELVAR_Disconnect or module shutdown
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_exited{false};
};

} // namespace zelvar

#endif
