// Shared by the detector link tests.
#pragma once

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <functional>
#include <thread>

#include "detector/connection_control.h"
#include "tests/support/main_window_fixture.h"

// Shortens Initial's wait for the lifetime of the object: the start-up
// Initial of every main window would otherwise hold each test for 500 ms.
class ShortInitialWait {
public:
    ShortInitialWait() { connection::setInitialWait(std::chrono::milliseconds(0)); }
    ~ShortInitialWait() { connection::setInitialWait(connection::kDefaultInitialWait); }
    ShortInitialWait(const ShortInitialWait&) = delete;
    ShortInitialWait& operator=(const ShortInitialWait&) = delete;
};

// Runs the GUI thread's queued calls (the detector events carried over from
// the module's threads) until `condition` holds or `timeout` passes.
inline bool pumpUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits, without serving the GUI thread's queue (the GUI thread is busy
// elsewhere), until `condition` holds or 10 s pass.
inline bool waitWithoutHandlingEvents(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The newest `count` entries of a newest-first log, oldest first.
inline QStringList lastInOrder(const QStringList& newestFirst, int count)
{
    QStringList lines;
    for (int i = std::min<int>(count, newestFirst.size()) - 1; i >= 0; --i)
        lines << newestFirst.at(i);
    return lines;
}

// A main window whose start-up Connect (and every later one, unless the test
// scripts otherwise) gets `unitId` from the module: 0 or more connects, and
// the start-up Initial then runs; negative fails.
inline MainWindowFixture::Options connectingTo(int32_t unitId)
{
    MainWindowFixture::Options options;
    options.beforeStart = [unitId](MainWindowFixture& f) { f.module().setConnectResult(unitId); };
    return options;
}
