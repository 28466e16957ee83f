// A thread that empties the send queue: it sends what is due, sleeps until
// the next attempt is due or it is woken, and reports each pass's lines.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "archive_io/send_queue.h"

namespace archive {

class SendQueueWorker {
public:
    // Called on the worker thread with each line for the event log; the
    // console carries it over to its own thread.
    using LogFunction = std::function<void(const std::string& line)>;

    // Starts the thread. `queue` must outlive the worker; `store` is called
    // on the worker thread. `stop`, when given, is the one `store` hands to
    // storeToPacs, so that requestStop also ends an association after the
    // image under way and the owner can cut a send short (SendStop::cutNow).
    // With `commit`, stored images await the archive's storage commitment.
    SendQueueWorker(SendQueue& queue, StoreFunction store, LogFunction log,
                    std::shared_ptr<SendStop> stop = nullptr, CommitFunction commit = {});
    // Stops the thread: after the send under way, which the time-out bounds.
    ~SendQueueWorker();
    SendQueueWorker(const SendQueueWorker&) = delete;
    SendQueueWorker& operator=(const SendQueueWorker&) = delete;

    // Something was queued, or the archive may be back: send what is due now.
    // With `everything`, every queued image is made due first.
    void wake(bool everything = false);

    // Storage commitment from the next pass on (see SendQueue::sendDue); an
    // empty function turns it off.
    void setCommitment(CommitFunction commit);

    // The archive's storage commitment report (from the listener's thread):
    // applied to the queue, its lines logged, and the thread woken when an
    // image is to be sent again. Returns what it did.
    CommitmentPass takeReport(const CommitmentReport& report);

    // Asks the thread to end after the image under way; returns at once.
    void requestStop();
    // Waits up to `wait` for the thread to end; true when it has.
    bool waitEnded(std::chrono::milliseconds wait);
    // Whether a pass over the queue is under way.
    bool isSending();

private:
    void run();

    SendQueue& m_queue;
    const StoreFunction m_store;
    const LogFunction m_log;
    const std::shared_ptr<SendStop> m_stop;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bWoken = true; // a first pass sends what an earlier run left
    bool m_bStopping = false;
    bool m_bEnded = false;
    bool m_bSending = false;
    CommitFunction m_commit;
    std::thread m_thread; // last: starts after the members above exist
};

} // namespace archive
