// The event log's time stamp.
#pragma once

#include <QString>

#include <optional>

#include "platform/local_time.h"

// "%02d-%02d-%04d %02d:%02d:%02d": month, day, year, hour, minute, second.
// Without a local time the date fields print 0 and the time fields -1.
QString FormatLogTimeStamp(const std::optional<platform::LocalTime>& time);
