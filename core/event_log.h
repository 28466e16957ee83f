// The event log: the operator's running record of what the console and the
// detector did, a two-column list (time stamp, message), newest line on top.
// It lives only on screen: never written to a file, never shortened.
// GUI thread only.
#pragma once

#include <QString>

#include <optional>

#include "platform/local_time.h"

class QTableWidget;

class EventLog {
public:
    // Takes the list view that shows the log and sets up its columns, "Time"
    // (170 pixels) and "Log" (400 pixels), grid lines and full-row selection.
    void Attach(QTableWidget* list);
    QTableWidget* list() const { return m_pList; }

    // A line on top of the list: the local time stamp, then `text`. Before a
    // list is attached the line goes to stderr.
    void AddLog(const QString& text);

private:
    QTableWidget* m_pList = nullptr;
};

// "%02d-%02d-%04d %02d:%02d:%02d": month, day, year, hour, minute, second.
// Without a local time the date fields print 0 and the time fields -1.
QString FormatLogTimeStamp(const std::optional<platform::LocalTime>& time);
