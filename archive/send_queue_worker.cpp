/*
 * Runs one thread that sleeps until the queue's earliest next attempt or a wake-up. It then makes
 * a send pass without holding its own mutex and passes each of the pass's lines to the log
 * callback.
 */
#include "archive/send_queue_worker.h"

#include <utility>

namespace archive {

SendQueueWorker::SendQueueWorker(SendQueue& queue, StoreFunction store, LogFunction log)
    : m_queue(queue), m_store(std::move(store)), m_log(std::move(log)), m_thread([this] { run(); })
{
}

SendQueueWorker::~SendQueueWorker()
{
    {
        std::lock_guard lock(m_mutex);
        // The flag is set under m_mutex so that run cannot miss it between testing the predicate
        // and starting to wait.
        m_bStopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void SendQueueWorker::wake(bool everything)
{
    // makeAllDue runs before the flag is set, so the pass this wakes already finds every image
    // due.
    if (everything)
        m_queue.makeAllDue();
    {
        std::lock_guard lock(m_mutex);
        m_bWoken = true;
    }
    m_changed.notify_all();
}

void SendQueueWorker::run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        // The deadline is read again each round, since enqueues and passes change it.
        const auto next = m_queue.nextAttempt();
        const auto wakeful = [this] { return m_bWoken || m_bStopping; };
        if (next)
            m_changed.wait_until(lock, *next, wakeful);
        else
            m_changed.wait(lock, wakeful);
        if (m_bStopping)
            return;
        // Cleared before the pass, so a wake that comes during the send starts another pass right
        // after it.
        m_bWoken = false;
        lock.unlock();
        const SendPass pass = m_queue.sendDue(m_store, QueueClock::now());
        for (const auto& line : pass.log)
            m_log(line);
        lock.lock();
    }
}

} // namespace archive
