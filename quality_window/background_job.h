// One piece of work at a time on a thread of its own, its result handed back
// to the GUI thread: the Detector QA window's beam settings (a call to the
// virtual detector's control channel, which may wait for its time-out) and
// its figures (the NNPS alone takes about a second).
//
// The result reaches `done` through the receiver's event queue; the job's
// owner must be a member of the receiver, so that its destructor, which waits
// for the thread, runs before the receiver's posted events are dropped.
// GUI thread only.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <thread>
#include <utility>

class BackgroundJob {
public:
    explicit BackgroundJob(QObject* receiver) : m_receiver(receiver) { }
    ~BackgroundJob() { wait(); }
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Runs work() on a new thread (after the previous one has finished) and
    // then done(result) on the receiver's thread.
    template <typename Result>
    void run(std::function<Result()> work, std::function<void(Result)> done)
    {
        wait();
        QObject* receiver = m_receiver;
        m_thread = std::thread([receiver, work = std::move(work), done = std::move(done)] {
            auto result = std::make_shared<Result>(work());
            QMetaObject::invokeMethod(
                receiver, [done, result] { done(std::move(*result)); }, Qt::QueuedConnection);
        });
    }

    void wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    QObject* m_receiver;
    std::thread m_thread;
};
