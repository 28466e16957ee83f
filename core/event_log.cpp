#include "core/event_log.h"

#include <QCoreApplication>
#include <QThread>

#include <cassert>
#include <cstdio>

QString FormatLogTimeStamp(const std::optional<platform::LocalTime>& time)
{
    platform::LocalTime t{0, 0, 0, -1, -1, -1};
    if (time)
        t = *time;
    return QString::asprintf("%02d-%02d-%04d %02d:%02d:%02d", t.month, t.day, t.year, t.hour,
                             t.minute, t.second);
}

void EventLog::AddLog(const QString& text)
{
    // Module events reach the log only after being carried to the GUI thread.
    assert(QCoreApplication::instance() == nullptr
           || QThread::currentThread() == QCoreApplication::instance()->thread());
    const QString stamp = FormatLogTimeStamp(platform::localTimeNow());
    if (!showLine(stamp, text)) {
        // Before the window has its controls there is no list to write to.
        std::fprintf(stderr, "%s %s\n", qPrintable(stamp), qPrintable(text));
    }
}

bool EventLog::showLine(const QString&, const QString&)
{
    return false;
}
