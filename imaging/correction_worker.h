// A normal frame's corrections on a thread of their own, so the GUI thread
// answers the module and takes the operator's next click while the frame is
// corrected; the next frame is received meanwhile. One frame is in the works
// at most: starting another first finishes the one before.
//
// Each job is work (on the worker thread) and a publish step (on the owner's
// thread, after the work): the corrected frame taking the working frame's
// place, its file queued, the picture drawn. The publish runs exactly once,
// from the queued call the worker posts or from `finish`, whichever comes
// first, and always before the next job starts. Without a poster the work
// and its publish run at once inside `start`, on the caller's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CorrectionWorker {
public:
    // Runs a task on the owner's thread later (a queued call). A task
    // dropped unrun loses nothing: `finish` publishes what it would have.
    using Poster = std::function<void(std::function<void()>)>;

    explicit CorrectionWorker(Poster post = {});
    // Waits for the work under way; its publish is left to whoever called
    // `finish` before (the owner finishes first when it needs the frame).
    ~CorrectionWorker();
    CorrectionWorker(const CorrectionWorker&) = delete;
    CorrectionWorker& operator=(const CorrectionWorker&) = delete;

    // Owner's thread. Finishes the job before, then starts `work`; `publish`
    // follows it on this thread. `work` must not throw.
    void start(std::function<void()> work, std::function<void()> publish);
    // Owner's thread. Waits for the work under way and publishes it now,
    // unless its publish ran already. Cheap when nothing is in the works.
    void finish();
    // True on a worker thread of its own (a poster was given).
    bool threaded() const { return static_cast<bool>(m_post); }

private:
    void run();
    void publishJob(uint64_t job);

    Poster m_post;
    // Owner's thread only: the last job given and its publish, until it runs.
    uint64_t m_given = 0;
    std::function<void()> m_publish;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_work; // given, not yet taken by the thread
    uint64_t m_done = 0;          // jobs whose work has ended
    bool m_stop = false;
    // Posted tasks hold it weakly: one that runs after the worker is gone
    // does nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::thread m_thread;
};
