/*
 * Frames are written to disk on one worker thread, from buffers allocated up front, while the
 * owner's thread keeps handing in new frames. `write` takes a free buffer, copies the frame into
 * it and queues a Job. `run` moves each Job from `m_queued` to `m_written` and posts `tellWritten`
 * to the owner's thread. `tellWritten` calls each Job's completion and returns its buffer to
 * `m_free`. All of this state is guarded by `m_mutex`, and every change is announced on the single
 * condition variable `m_changed` that every waiter shares.
 */
#include "imaging/raw_frame_writer.h"

#include <cstring>
#include <utility>

#include "imaging/frame_files.h"

namespace frame_files {

// With no write function given, WriteFrame is used. A `buffers` of 0 is treated as 1.
RawFrameWriter::RawFrameWriter(Poster post, std::size_t frameBytes, std::size_t buffers,
                               WriteFunction write)
    : m_post(std::move(post)), m_write(write ? std::move(write) : WriteFunction(&WriteFrame)),
      m_frameBytes(frameBytes)
{
    // Allocated once: the frame handler itself allocates nothing frame-sized.
    for (std::size_t i = 0; i < (buffers == 0 ? 1 : buffers); ++i) {
        m_buffers.push_back(std::make_unique<uint8_t[]>(frameBytes));
        m_free.push_back(m_buffers.back().get());
    }
    // Started last: `run` reads the queues and buffers, and `m_thread` is the last member, so
    // everything it reads is already set up.
    m_thread = std::thread([this] { run(); });
}

RawFrameWriter::~RawFrameWriter()
{
    {
        std::unique_lock lock(m_mutex);
        // The queue is drained before `m_stop` is set. Writes already in `m_written` are dropped
        // without telling, and their buffers go with `m_buffers`.
        waitIdle(lock);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void RawFrameWriter::write(const std::string& path, const uint8_t* frame, Completion done)
{
    uint8_t* buffer = nullptr;
    {
        std::unique_lock lock(m_mutex);
        while (m_free.empty()) {
            // A finished write is told here rather than waited for, because its posted report may
            // be due to run on this very thread.
            if (!m_written.empty()) {
                lock.unlock();
                tellWritten();
                lock.lock();
                continue;
            }
            if (m_queued.empty() && !m_writing) {
                // Every buffer is held by a report still running further up
                // this thread (one showing a message box, whose loop took
                // the next frame): none can come free while this waits.
                m_buffers.push_back(std::make_unique<uint8_t[]>(m_frameBytes));
                m_free.push_back(m_buffers.back().get());
                break;
            }
            // This wakes when `tellWritten` returns a buffer, or when `run` finishes a write that
            // can then be told on the next pass.
            m_changed.wait(lock, [this] { return !m_free.empty() || !m_written.empty(); });
        }
        buffer = m_free.back();
        m_free.pop_back();
    }
    // The copy is made outside the lock, so the worker can move its finished job meanwhile.
    std::memcpy(buffer, frame, m_frameBytes);
    {
        std::lock_guard lock(m_mutex);
        // The status is overwritten by `run` once the write is done.
        m_queued.push_back(Job{path, buffer, std::move(done), platform::Status::success()});
    }
    m_changed.notify_all();
}

void RawFrameWriter::tellWritten()
{
    // Jobs are taken one at a time, and `done` is called without the lock. A `done` that calls
    // `write` again (for example through a message box loop) therefore cannot deadlock.
    for (;;) {
        Job job;
        {
            std::lock_guard lock(m_mutex);
            if (m_written.empty())
                return;
            job = std::move(m_written.front());
            m_written.pop_front();
        }
        if (job.done)
            job.done(job.written, job.frame);
        {
            std::lock_guard lock(m_mutex);
            // The buffer is returned only after `done` has returned, because `done` reads the
            // frame from it.
            m_free.push_back(job.frame);
        }
        m_changed.notify_all();
    }
}

void RawFrameWriter::finish()
{
    {
        std::unique_lock lock(m_mutex);
        waitIdle(lock);
    }
    tellWritten();
}

std::size_t RawFrameWriter::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_queued.size() + m_written.size() + (m_writing ? 1 : 0);
}

void RawFrameWriter::waitIdle(std::unique_lock<std::mutex>& lock)
{
    m_changed.wait(lock, [this] { return m_queued.empty() && !m_writing; });
}

void RawFrameWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // On a stop, `run` keeps writing until the queue is empty, so nothing that was queued is
        // lost.
        m_changed.wait(lock, [this] { return m_stop || !m_queued.empty(); });
        if (m_queued.empty())
            return; // stopping, nothing left
        Job job = std::move(m_queued.front());
        m_queued.pop_front();
        m_writing = true;
        // The write runs unlocked, so `write` can queue frames during a slow disk sync.
        lock.unlock();
        job.written = m_write(job.path, job.frame);
        lock.lock();
        m_written.push_back(std::move(job));
        m_writing = false;
        // This wakes `waitIdle` and any `write` that is waiting for a buffer or a finished job.
        m_changed.notify_all();
        // No report is posted once stopping, because the destructor tells nothing.
        if (m_post && !m_stop) {
            // Posted without the lock: a poster may run the task at once.
            lock.unlock();
            std::weak_ptr<int> alive = m_alive;
            m_post([this, alive] {
                if (alive.lock())
                    tellWritten();
            });
            lock.lock();
        }
    }
}

} // namespace frame_files
