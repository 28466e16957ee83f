// Copies of the audit log's lines for a syslog receiver: RFC 5424 messages
// over TCP with octet-counting framing (RFC 6587), facility authpriv,
// severity notice (warning for a failure), app name "zelvar-master", message
// id "audit", the JSON line as the message.
//
// forward() only queues, so a slow or absent receiver never holds the
// console: a thread of its own connects, sends and reconnects (every
// `retry`), each network step bounded by `timeout`. The queue is bounded;
// when it is full a new line is dropped and counted, and `report` is told
// (at most every `reportEvery`, from the forwarding thread), as it is when
// the receiver cannot be reached and when it takes lines again. The audit
// log on disk keeps every line whatever happens here. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/status.h"

namespace audit {

class SyslogForwarder {
public:
    struct Options {
        std::string host;
        std::uint16_t port = 514;
        std::size_t capacity = 1000; // lines waiting at most
        std::chrono::milliseconds timeout{2000};
        std::chrono::milliseconds retry{5000};
        std::chrono::milliseconds reportEvery{10000};
    };
    using Report = std::function<void(const std::string& text)>;

    SyslogForwarder(Options options, Report report);
    // Stops the thread: lines still queued are dropped (they are in the log
    // on disk); waits at most about `timeout` for a send under way.
    ~SyslogForwarder();
    SyslogForwarder(const SyslogForwarder&) = delete;
    SyslogForwarder& operator=(const SyslogForwarder&) = delete;

    // Queues one audit line (without its line end); never waits on the network.
    void forward(std::string_view line, bool failure);

    std::size_t sent() const { return m_sent; }
    std::size_t dropped() const { return m_dropped; }

    // "<PRI>1 TIME HOST zelvar-master PID audit - LINE", for one audit line.
    static std::string message(std::string_view line, bool failure, std::string_view time,
                               std::string_view hostName, int pid);

private:
    void run();
    // A failure's message is the reason alone; the caller names the receiver.
    platform::Status connectNow();
    bool sendAll(const std::string& bytes);
    void closeSocket();
    void reportDrops(bool force);

    const Options m_options;
    const Report m_report;
    std::mutex m_mutex; // guards the queue, m_bStop and m_socket
    std::condition_variable m_changed;
    std::deque<std::string> m_queue; // framed messages
    bool m_bStop = false;
    int m_socket = -1;
    std::atomic<std::size_t> m_sent{0};
    std::atomic<std::size_t> m_dropped{0};
    std::size_t m_droppedReported = 0;
    std::chrono::steady_clock::time_point m_lastDropReport{};
    std::thread m_thread; // last: starts after the members above exist
};

} // namespace audit
