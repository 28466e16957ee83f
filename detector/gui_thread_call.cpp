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
};

} // namespace

int32_t callOnGuiThread(QObject* context, const std::atomic<bool>& closing,
                        std::function<int32_t()> work)
{
    assert(context != nullptr && work);
    if (QThread::currentThread() == context->thread())
        return work();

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
            const int32_t result = handoff->work();
            {
                std::lock_guard<std::mutex> lock(handoff->mutex);
                handoff->result = result;
                handoff->done = true;
            }
            handoff->finished.notify_all();
        },
        Qt::QueuedConnection);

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
