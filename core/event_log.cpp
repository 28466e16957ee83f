#include "core/event_log.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QTableWidget>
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

void EventLog::Attach(QTableWidget* list)
{
    m_pList = list;
    if (list == nullptr)
        return;
    list->setColumnCount(2);
    list->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Log")});
    list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->horizontalHeader()->setStretchLastSection(false);
    list->setColumnWidth(0, 170);
    list->setColumnWidth(1, 400);
    list->setShowGrid(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setWordWrap(false);
}

void EventLog::AddLog(const QString& text)
{
    // Module events reach the log only after being carried to the GUI thread.
    assert(QCoreApplication::instance() == nullptr
           || QThread::currentThread() == QCoreApplication::instance()->thread());
    const QString stamp = FormatLogTimeStamp(platform::localTimeNow());
    if (m_pList == nullptr) {
        // Before the window has its controls there is no list to write to.
        std::fprintf(stderr, "%s %s\n", qPrintable(stamp), qPrintable(text));
        return;
    }
    m_pList->insertRow(0);
    m_pList->setItem(0, 0, new QTableWidgetItem(stamp));
    m_pList->setItem(0, 1, new QTableWidgetItem(text));
}
