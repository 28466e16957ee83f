/*
 * Times whole frames received from a detector module over the loopback network. The benchmark
 * thread connects, hands the module a buffer and a configuration, and then for each iteration
 * sends a ready command and waits. onEvent runs on the module's callback thread and reports
 * connection and frame progress through g_times. That structure, guarded by its mutex and
 * condition variable, is the only state the two threads share. Each iteration goes into the shared
 * table under name, and the return is frames per second measured from the ready command to the
 * frame's end.
 */
#include "bench/support/module_frames.h"

#include "bench/support/frame_copy_ratio.h"
#include "zelvar_module.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// What the module's callback thread tells the benchmark's.
struct FrameTimes {
    std::mutex mutex;
    std::condition_variable done;
    Clock::time_point first;
    Clock::time_point last;
    int status = 0;
    bool connected = false;
    bool finished = false;
} g_times;

// A report with part A, final and status all zero is the frame's first and sets first. Status 1 or
// any negative status ends the frame.
int32_t onEvent(int32_t, uint32_t code, const void* payload, uint32_t, uint32_t, uint32_t)
{
    std::lock_guard lock(g_times.mutex);
    if (code == EV_CONNECT) {
        g_times.connected = static_cast<const ConnectReport*>(payload)->nResult >= 0;
        g_times.done.notify_all();
    } else if (code == EV_IMAGE) {
        const auto* r = static_cast<const ImageReport*>(payload);
        if (r->nPartA == 0 && r->nFinal == 0 && r->nStatus == 0)
            g_times.first = Clock::now();
        if (r->nStatus == 1 || r->nStatus < 0) {
            g_times.last = Clock::now();
            g_times.status = r->nStatus;
            g_times.finished = true;
            g_times.done.notify_all();
        }
    }
    return 0;
}

} // namespace

double receiveModuleFrames(benchmark::State& state, std::uint16_t port, const std::string& name,
                           bool fromReady)
{
    std::vector<std::uint8_t> buffer(ZELVAR_IMAGE_BUFFER_BYTES);
    {
        std::lock_guard lock(g_times.mutex);
        // Cleared before connecting, so that an earlier run's true cannot satisfy the wait below.
        g_times.connected = false;
    }
    ZELVAR_Init_Network();
    ZELVAR_NetworkCallback(onEvent);
    const int32_t unit = ZELVAR_Connect("127.0.0.1", port, "zelvar", "8529", 0);
    {
        std::unique_lock lock(g_times.mutex);
        // The predicate covers a notify that arrives before the wait starts, and spurious wakeups.
        // The wait gives up after 5 s.
        g_times.done.wait_for(lock, std::chrono::seconds(5), [] { return g_times.connected; });
    }
    // The callback is detached before returning, so onEvent gets no further events from this unit.
    if (unit < 0 || !g_times.connected) {
        state.SkipWithError("cannot connect to the virtual detector");
        ZELVAR_NetworkCallback(nullptr);
        return 0;
    }
    ZELVAR_SetImageBuffer(unit, buffer.data());
    ZELVAR_SetConfig(unit, 0x50000067, 0x00A0001E, 0x09C40001, 0x0FA000C8, 0x800A03E8, 0x0004073C,
                     0x03E80000, 0x40);
    double fromReadySeconds = 0;
    bool failed = false;
    for (auto _ : state) {
        {
            std::lock_guard lock(g_times.mutex);
            // Cleared before the command, so the wait sees only this frame's end.
            g_times.finished = false;
        }
        const Clock::time_point asked = Clock::now();
        ZELVAR_SetReadyCommand(unit, 1, 0, 0, 0, 0, 1);
        std::unique_lock lock(g_times.mutex);
        // An iteration fails after 30 s without an end, or on a negative end status, which then
        // appears in the error text.
        if (!g_times.done.wait_for(lock, std::chrono::seconds(30), [] { return g_times.finished; })
            || g_times.status != 1) {
            state.SkipWithError(("frame failed, status " + std::to_string(g_times.status)).c_str());
            failed = true;
            break;
        }
        // Always measured from the ready command, whatever fromReady says. 10 frames in 2.5 s give
        // a rate of 4.
        fromReadySeconds += std::chrono::duration<double>(g_times.last - asked).count();
        recordIteration(
            state, name,
            std::chrono::duration<double>(g_times.last - (fromReady ? asked : g_times.first))
                .count());
    }
    ZELVAR_Disconnect(unit);
    ZELVAR_NetworkCallback(nullptr);
    // No rate on failure, or when no iteration ran.
    if (failed || fromReadySeconds <= 0)
        return 0;
    const double rate = double(state.iterations()) / fromReadySeconds;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kFrameBytes));
    state.counters["frames_per_s"] = rate;
    return rate;
}

} // namespace bench
