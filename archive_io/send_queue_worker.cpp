/*
 * Runs a background thread that sends a SendQueue's due images, sleeping until the queue's
 * earliest next attempt, a wake or a stop request. Other threads wake it, replace its commit
 * function, hand it commitment reports and ask it to stop, all through m_mutex and m_changed. Each
 * pass sends and logs with the lock released.
 */
#include "archive_io/send_queue_worker.h"

#include <utility>

namespace archive {

SendQueueWorker::SendQueueWorker(SendQueue& queue, StoreFunction store, LogFunction log,
                                 std::shared_ptr<SendStop> stop, CommitFunction commit)
    : m_queue(queue), m_store(std::move(store)), m_log(std::move(log)),
      m_stop(stop != nullptr ? std::move(stop) : std::make_shared<SendStop>()),
      m_commit(std::move(commit)), m_thread([this] { run(); })
{
}

SendQueueWorker::~SendQueueWorker()
{
    requestStop();
    m_thread.join();
}

void SendQueueWorker::requestStop()
{
    // The SendStop is set first so that a sendDue already running starts no further association;
    // the flag then ends the wait loop.
    m_stop->requestStop();
    {
        std::lock_guard lock(m_mutex);
        m_bStopping = true;
    }
    m_changed.notify_all();
}

bool SendQueueWorker::waitEnded(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, wait, [this] { return m_bEnded; });
}

void SendQueueWorker::wake(bool everything)
{
    if (everything)
        m_queue.makeAllDue();
    {
        std::lock_guard lock(m_mutex);
        m_bWoken = true;
    }
    m_changed.notify_all();
}

void SendQueueWorker::setCommitment(CommitFunction commit)
{
    std::lock_guard lock(m_mutex);
    m_commit = std::move(commit);
}

CommitmentPass SendQueueWorker::takeReport(const CommitmentReport& report)
{
    CommitmentPass pass = m_queue.applyReport(report);
    for (const auto& line : pass.log)
        m_log(line);
    // Failed images are queued again, so the thread is woken to send them.
    if (pass.failed > 0)
        wake();
    return pass;
}

bool SendQueueWorker::isSending()
{
    std::lock_guard lock(m_mutex);
    return m_bSending;
}

void SendQueueWorker::run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        const auto next = m_queue.nextAttempt();
        const auto wakeful = [this] { return m_bWoken || m_bStopping; };
        if (next)
            m_changed.wait_until(lock, *next, wakeful);
        else
            m_changed.wait(lock, wakeful);
        if (m_bStopping)
            break;
        // Cleared before sending, so a wake that arrives during the pass starts another pass at
        // once.
        m_bWoken = false;
        m_bSending = true;
        // Copied under the lock, so setCommitment can replace m_commit while this pass runs
        // unlocked.
        const CommitFunction commit = m_commit;
        lock.unlock();
        const SendPass pass = m_queue.sendDue(m_store, QueueClock::now(), m_stop.get(), commit);
        for (const auto& line : pass.log)
            m_log(line);
        lock.lock();
        m_bSending = false;
    }
    m_bEnded = true;
    m_changed.notify_all();
}

} // namespace archive
