// A thread that empties the send queue: it sends what is due, sleeps until
// the next attempt is due or it is woken, and reports each pass's lines.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "archive/send_queue.h"

namespace archive {

class SendQueueWorker {
public:
    // Called on the worker thread with each line for the event log; the
    // console carries it over to its own thread.
    using LogFunction = std::function<void(const std::string& line)>;

    // Starts the thread. `queue` must outlive the worker; `store` is called
    // on the worker thread.
    SendQueueWorker(SendQueue& queue, StoreFunction store, LogFunction log);
    // Stops the thread: after the send under way, which the time-out bounds.
    ~SendQueueWorker();
    SendQueueWorker(const SendQueueWorker&) = delete;
    SendQueueWorker& operator=(const SendQueueWorker&) = delete;

    // Something was queued, or the archive may be back: send what is due now.
    // With `everything`, every queued image is made due first.
    void wake(bool everything = false);

private:
    void run();

    SendQueue& m_queue;
    const StoreFunction m_store;
    const LogFunction m_log;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bWoken = true; // a first pass sends what an earlier run left
    bool m_bStopping = false;
    std::thread m_thread; // last: starts after the members above exist
};

} // namespace archive
