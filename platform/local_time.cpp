/*
 * Supplies local time from the host clock or from a replaceable source, a millisecond sleep, and a
 * socket flag that tests can switch off. localTimeNow copies the source under the mutex and calls
 * the copy after releasing it, so a slow source does not hold the lock while it runs.
 */
#include "platform/local_time.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

namespace platform {
namespace {

std::mutex g_sourceMutex;
std::function<std::optional<LocalTime>()> g_source;
std::atomic<bool> g_socketsUnavailable{false};

std::optional<LocalTime> hostLocalTime()
{
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    // time returns -1 when it fails, and localtime_r returns null when the conversion fails.
    if (now == std::time_t(-1) || localtime_r(&now, &parts) == nullptr)
        return std::nullopt;
    // tm_year counts from 1900 and tm_mon from 0, so both are shifted here.
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                     parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

} // namespace

std::optional<LocalTime> localTimeNow()
{
    std::function<std::optional<LocalTime>()> source;
    {
        std::lock_guard lock(g_sourceMutex);
        source = g_source;
    }
    return source ? source() : hostLocalTime();
}

void setLocalTimeSource(std::function<std::optional<LocalTime>()> source)
{
    std::lock_guard lock(g_sourceMutex);
    g_source = std::move(source);
}

void sleepMilliseconds(int milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool startSockets()
{
    return !g_socketsUnavailable.load();
}

void setSocketsUnavailableForTests(bool unavailable)
{
    g_socketsUnavailable = unavailable;
}

} // namespace platform
