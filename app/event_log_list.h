// The event log shown in the main window's list view: two columns (time
// stamp, message), newest line on top. GUI thread only.
#pragma once

#include "core/event_log.h"

class QTableWidget;

class EventLogList : public EventLog {
public:
    // Takes the list view that shows the log and sets up its columns, "Time"
    // (170 pixels) and "Log" (400 pixels), grid lines and full-row selection.
    void Attach(QTableWidget* list);
    QTableWidget* list() const { return m_pList; }

private:
    bool showLine(const QString& stamp, const QString& text) override;

    QTableWidget* m_pList = nullptr;
};
