// The event log: the operator's running record of what the console and the
// detector did, one time-stamped line an event, newest first. It lives only
// on screen: never written to a file, never shortened. Where it is shown is
// the business of a view above core/ (app/event_log_list.h), so the log
// itself needs no widgets. GUI thread only.
#pragma once

#include <QString>

#include <optional>

#include "platform/local_time.h"

class EventLog {
public:
    virtual ~EventLog() = default;

    // A line on top of the log: the local time stamp, then `text`. While no
    // view shows the log the line goes to stderr.
    void AddLog(const QString& text);

protected:
    // Shows one stamped line; false when there is nowhere to show it yet.
    virtual bool showLine(const QString& stamp, const QString& text);
};

// "%02d-%02d-%04d %02d:%02d:%02d": month, day, year, hour, minute, second.
// Without a local time the date fields print 0 and the time fields -1.
QString FormatLogTimeStamp(const std::optional<platform::LocalTime>& time);
