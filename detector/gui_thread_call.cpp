#include "detector/gui_thread_call.h"

#include <QMetaObject>
#include <QThread>

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace {

constexpr auto kWaitSlice = std::chrono::milliseconds(20);

// What the posted work and the waiting thread share; lives as long as either.
struct Handoff {
    std::function<int32_t()> work;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;      // the work has run; result is valid
    bool cancelled = false; // the waiting thread gave up; do not run
    int32_t result = 0;

    // Hands `value` to the waiting thread unless it has its answer or gave up.
    void answer(int32_t value)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (done || cancelled)
                return;
            result = value;
            done = true;
        }
        finished.notify_all();
    }
};

std::atomic<int> g_waitingCalls{0};

// Counts a caller as waiting from the moment its work is posted until it returns.
class WaitingCall {
public:
    WaitingCall() { ++g_waitingCalls; }
    ~WaitingCall() { --g_waitingCalls; }
    WaitingCall(const WaitingCall&) = delete;
    WaitingCall& operator=(const WaitingCall&) = delete;
};

// The handoff of the carried-over work running now on the GUI thread, for
// answerCallerNow; nullptr while none runs. Work can nest: a modal box in
// one runs the next in its own loop.
thread_local Handoff* t_pRunning = nullptr;

class RunningHandoff {
public:
    explicit RunningHandoff(Handoff* handoff) : m_pOuter(t_pRunning) { t_pRunning = handoff; }
    ~RunningHandoff() { t_pRunning = m_pOuter; }
    RunningHandoff(const RunningHandoff&) = delete;
    RunningHandoff& operator=(const RunningHandoff&) = delete;

private:
    Handoff* m_pOuter;
};

} // namespace

int32_t callOnGuiThread(QObject* context, const std::atomic<bool>& closing,
                        std::function<int32_t()> work)
{
    assert(context != nullptr && work);
    if (QThread::currentThread() == context->thread()) {
        const RunningHandoff none(nullptr); // nobody waits to be answered early
        return work();
    }

    auto handoff = std::make_shared<Handoff>();
    handoff->work = std::move(work);
    QMetaObject::invokeMethod(
        context,
        [handoff, &closing] {
            {
                std::lock_guard<std::mutex> lock(handoff->mutex);
                if (handoff->cancelled)
                    return;
                if (closing.load()) {
                    // Closing: answered without handling, and at once.
                    handoff->cancelled = true;
                    handoff->finished.notify_all();
                    return;
                }
            }
            int32_t result = 0;
            {
                const RunningHandoff running(handoff.get());
                result = handoff->work();
            }
            handoff->answer(result);
        },
        Qt::QueuedConnection);

    const WaitingCall waiting;
    std::unique_lock<std::mutex> lock(handoff->mutex);
    while (!handoff->done) {
        if (handoff->cancelled || closing.load()) {
            handoff->cancelled = true;
            return 0;
        }
        handoff->finished.wait_for(lock, kWaitSlice);
    }
    return handoff->result;
}

void postToGuiThread(QObject* context, const std::atomic<bool>& closing, std::function<void()> work)
{
    assert(context != nullptr && work);
    if (QThread::currentThread() == context->thread()) {
        const RunningHandoff none(nullptr); // nobody waits to be answered early
        work();
        return;
    }
    QMetaObject::invokeMethod(
        context,
        [work = std::move(work), &closing] {
            if (closing.load())
                return; // closing: dropped without handling
            const RunningHandoff none(nullptr);
            work();
        },
        Qt::QueuedConnection);
}

int callsWaitingOnGuiThread()
{
    return g_waitingCalls.load();
}

void answerCallerNow(int32_t result)
{
    if (t_pRunning != nullptr)
        t_pRunning->answer(result);
}
