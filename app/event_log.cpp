// The event log: the operator's running record, newest line on top.
#include "app/event_log.h"

#include <QThread>

#include <cassert>
#include <cstdio>

#include "app/vela_dlg.h"

QString FormatLogTimeStamp(const std::optional<platform::LocalTime>& time)
{
    platform::LocalTime t{0, 0, 0, -1, -1, -1};
    if (time)
        t = *time;
    return QString::asprintf("%02d-%02d-%04d %02d:%02d:%02d", t.month, t.day, t.year, t.hour,
                             t.minute, t.second);
}

void CVelaDlg::AddLog(const QString& text)
{
    // Module events reach the log only after being carried to the GUI thread.
    assert(QThread::currentThread() == thread());
    const QString stamp = FormatLogTimeStamp(platform::localTimeNow());
    if (m_LogList == nullptr) {
        // Before the window has its controls there is no list to write to.
        std::fprintf(stderr, "%s %s\n", qPrintable(stamp), qPrintable(text));
        return;
    }
    m_LogList->insertRow(0);
    m_LogList->setItem(0, 0, new QTableWidgetItem(stamp));
    m_LogList->setItem(0, 1, new QTableWidgetItem(text));
}
