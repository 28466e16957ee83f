// unit.h - one detector link of the module: its socket, receive thread and image buffer.
#ifndef ZELVAR_UNIT_H
#define ZELVAR_UNIT_H

#include "link_deadlines.h"
#include "link_limits.h"
#include "message_reader.h"
#include "wire.h"
#include "zelvar_module.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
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
    // Sends a ReadyCommand; once the detector accepts one with the start
    // bit, its frame is due.
    int sendReadyCommand(std::uint32_t word);
    // Sends SetConfig; once the detector accepts it, a start's frame is due
    // within the exposure these words program (LinkLimits::exposureMarginMs).
    int sendConfig(const std::array<std::uint32_t, 7>& registerWords, std::uint32_t option);
    // A frame is received into the buffer it began with; another buffer given
    // during the frame fails it, and the new one takes the next frame.
    void setBuffer(std::uint8_t* buffer);
    // ZELVAR_Disconnect: breaks the link and forgets the buffer before it
    // returns, without waiting for a request that is being sent.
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

    // The frame under way, as the receive thread sees it.
    struct Frame {
        std::uint64_t bufferGeneration = 0; // of the buffer the frame began with
        bool dropped = false;               // its bytes go nowhere: it fails at its end
        std::uint32_t nextProgress = 0;     // frame bytes at the next progress report
    };

    int sendRequest(const wire::Message& message, std::optional<bool> readyCommandStarts,
                    std::optional<int> configExposureMs = std::nullopt);
    void run(std::string productTag, std::string revision);
    void handle(const MessageReader::Result& r, Frame& frame, LinkDeadlines& deadlines);
    Received receive(void* to, std::uint32_t length, int timeoutMs, std::uint32_t& got);
    Received receiveFrameBytes(std::uint32_t frameOffset, std::uint32_t length, int timeoutMs,
                               Frame& frame, std::uint32_t& got);
    bool bufferKept(const Frame& frame);
    bool takeReadyCommandStart();
    std::optional<int> takeConfigExposure();
    // How long a start just acknowledged may take to begin its frame.
    int exposureBoundMs() const;
    void reportTimeout(LinkDeadlines::Limit limit, const LinkDeadlines& deadlines) const;
    bool sendAll(const std::uint8_t* data, std::size_t length);
    void reportImage(std::int32_t status, std::uint32_t frameBytes);
    void finish(bool frameUnderWay, std::uint32_t frameBytes, std::int32_t connectResult);

    const std::int32_t m_id;
    const LinkLimits m_limits;
    std::thread m_thread;

    // m_fd is read under either mutex and closed only under both. Requests
    // hold m_sendMutex while they send, so ZELVAR_Disconnect shuts the socket
    // down under m_fdMutex alone: the shutdown wakes a blocked send.
    std::mutex m_sendMutex; // serialises requests
    std::mutex m_fdMutex;
    int m_fd;

    // For each ReadyCommand sent and not yet acknowledged: whether it starts
    // an exposure. The detector acknowledges them in order.
    std::mutex m_readyMutex;
    std::deque<bool> m_readyCommandStarts;
    // Likewise for each SetConfig: the exposure its words program.
    std::deque<int> m_configExposuresMs;
    // The exposure the detector is known to run with; unknown (-1) until a
    // SetConfig or Reset is accepted or a Config report comes. Receive thread only.
    int m_programmedExposureMs = -1;

    std::mutex m_bufferMutex; // held while bytes are received into m_buffer
    std::uint8_t* m_buffer = nullptr;
    std::uint64_t m_bufferGeneration = 0; // counts changes of m_buffer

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
