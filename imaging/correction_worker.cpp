/*
 * Runs each job's work on one worker thread and its publish step back on the owner's thread.
 * `start` hands over the work and raises `m_given` under the mutex. `run` takes the work, runs it
 * unlocked, posts a task that publishes that job, then records `m_done` and wakes any waiter.
 * `finish` waits until `m_done` reaches `m_given` and publishes. Because `publishJob` compares the
 * job with `m_given` and empties `m_publish`, only one of those two publishes runs.
 */
#include "imaging/correction_worker.h"

#include <utility>

CorrectionWorker::CorrectionWorker(Poster post) : m_post(std::move(post))
{
    if (m_post)
        m_thread = std::thread([this] { run(); });
}

CorrectionWorker::~CorrectionWorker()
{
    if (!m_thread.joinable())
        return;
    {
        std::unique_lock lock(m_mutex);
        // Waits until the last given work has ended, so stopping never cuts a job short.
        m_changed.wait(lock, [this] { return m_done == m_given; });
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void CorrectionWorker::start(std::function<void()> work, std::function<void()> publish)
{
    finish();
    if (!m_post) {
        work();
        publish();
        return;
    }
    m_publish = std::move(publish);
    {
        std::lock_guard lock(m_mutex);
        ++m_given;
        m_work = std::move(work);
    }
    m_changed.notify_all();
}

void CorrectionWorker::finish()
{
    if (!m_post)
        return;
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_done == m_given; });
    }
    publishJob(m_given);
}

void CorrectionWorker::publishJob(uint64_t job)
{
    // A later job means this one was published before it started.
    if (job != m_given || !m_publish)
        return;
    // Taken out first: the publish may reach `finish` again (a message box's
    // loop running the next frame), which must find nothing left to do.
    const std::function<void()> publish = std::move(m_publish);
    m_publish = nullptr;
    publish();
}

void CorrectionWorker::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || m_work; });
        if (m_stop)
            return;
        const std::function<void()> work = std::move(m_work);
        m_work = nullptr;
        // This is the job just given, because `start` finishes the job before it before it hands
        // over new work.
        const uint64_t job = m_given;
        lock.unlock();
        work();
        m_post([this, alive = std::weak_ptr<int>(m_alive), job] {
            if (alive.lock())
                publishJob(job);
        });
        lock.lock();
        m_done = job;
        m_changed.notify_all();
    }
}
