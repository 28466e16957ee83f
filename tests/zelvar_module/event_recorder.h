// event_recorder.h - records the module's events for the link tests.
#ifndef ZELVAR_TESTS_EVENT_RECORDER_H
#define ZELVAR_TESTS_EVENT_RECORDER_H

#include "zelvar_module.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

struct RecordedEvent {
    int32_t unit = -1;
    uint32_t code = 0;
    ConnectReport connect{};
    ConfigReport config{};
    GateModeRecord gateMode{};
    ImageReport image{};
};

// One recorder per process, since the handler is a plain C function.
class EventRecorder {
public:
    static EventRecorder& instance()
    {
        static EventRecorder recorder;
        return recorder;
    }

    static int32_t handler(int32_t unit, uint32_t code, const void* payload, uint32_t, uint32_t,
                           uint32_t)
    {
        EventRecorder& self = instance();
        RecordedEvent e;
        e.unit = unit;
        e.code = code;
        if (code == EV_CONNECT)
            e.connect = *static_cast<const ConnectReport*>(payload);
        else if (code == EV_CONFIG)
            e.config = *static_cast<const ConfigReport*>(payload);
        else if (code == EV_GATEMODE)
            e.gateMode = *static_cast<const GateModeRecord*>(payload);
        else if (code == EV_IMAGE)
            e.image = *static_cast<const ImageReport*>(payload);
        std::function<void(const RecordedEvent&)> hook;
        {
            std::lock_guard lock(self.m_mutex);
            hook = self.m_hook;
        }
        // The hook runs on the module's thread, inside the call, as the console's handler does.
        if (hook)
            hook(e);
        {
            std::lock_guard lock(self.m_mutex);
            self.m_events.push_back(e);
        }
        self.m_changed.notify_all();
        return 0;
    }

    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_events.clear();
        m_hook = nullptr;
    }
    void setHook(std::function<void(const RecordedEvent&)> hook)
    {
        std::lock_guard lock(m_mutex);
        m_hook = std::move(hook);
    }
    std::vector<RecordedEvent> events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // Waits until an event with the code has been recorded (count of them), or the timeout.
    bool waitFor(uint32_t code, std::size_t count = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] {
            std::size_t n = 0;
            for (const auto& e : m_events)
                n += e.code == code;
            return n >= count;
        });
    }
    // Waits for the end of a frame: a complete or failed image report.
    bool waitForFrameEnd(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] {
            for (const auto& e : m_events)
                if (e.code == EV_IMAGE && (e.image.nStatus == 1 || e.image.nStatus < 0))
                    return true;
            return false;
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<RecordedEvent> m_events;
    std::function<void(const RecordedEvent&)> m_hook;
};

#endif
