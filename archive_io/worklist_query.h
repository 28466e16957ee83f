// The modality worklist query (C-FIND, Modality Worklist Information Model -
// FIND): the scheduled procedure steps a worklist provider holds for this
// station, modality and day, optionally of one patient. The association is
// opened as every other to the archive side (association.h).
//
// Blocks the calling thread until the provider has answered or the
// connection's time-out passed; run it off the user-interface thread. Any
// thread; several queries may run at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive_io/pacs_connection.h"
#include "archive_io/send_stop.h"
#include "archive_io/status.h"
#include "archive_io/worklist_item.h"

namespace archive {

// More answers than any department schedules for one room in a day: a
// provider that sends more is cut off there, so that it cannot fill memory.
inline constexpr std::size_t kMostWorklistItems = 10000;

struct WorklistQuery {
    std::string stationAeTitle; // blank: steps of any station
    std::string modality = "DX";
    // YYYYMMDD, or a range YYYYMMDD-YYYYMMDD; blank: any day.
    std::string date;
    std::string patientId;   // blank: any patient
    std::string patientName; // blank: any; '*' and '?' match as wildcards
};

struct WorklistAnswer {
    Status status = Status::success(); // the query completed (also with no items)
    std::vector<WorklistItem> items;
    // Answers that were left out, each with the reason (for the event log;
    // never a patient's name).
    std::vector<std::string> skipped;
    bool truncated = false; // cut off at kMostWorklistItems
};

// Today's date as YYYYMMDD, in local time.
std::string todayDate();

// Checks the query's texts (AE title, date or range, patient keys); the
// message names the first that is wrong.
Status checkWorklistQuery(const WorklistQuery& query);

// Runs the query against the worklist provider at `connection`;
// SendStop::cutNow on `stop` ends it at once. On failure the status says
// why, with the provider's status when it gave one.
WorklistAnswer queryWorklist(const PacsConnection& connection, const WorklistQuery& query,
                             SendStop* stop = nullptr);

} // namespace archive
