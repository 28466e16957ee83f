// The reject log: one line of comma-separated values for each image the
// operator rejected, so that a department can count its rejects by reason.
// It names the image by its UIDs and the procedure by its accession number,
// never the patient. The folder is owner-only (0700) and the file 0600,
// whatever the umask; each entry is written durably (the whole file goes to
// disk again, so a power cut leaves the old log or the new one, never half a
// line). Any thread, one writer at a time.
//
//   time,procedure,reason,text,operator,view,study_instance_uid,series_instance_uid,sop_instance_uid,archive
//   2026-03-02T14:05:09+0100,ACC-1,patient-motion,,jdoe,radiographer,1.2...,1.2...,1.2...,withdrawn
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "archive_io/reject_reason.h"
#include "archive_io/status.h"

namespace archive {

// Where the console keeps rejected images taken out of the send queue and
// the log ("C:\DR_DATA\Rejected\reject_log.csv").
inline constexpr const char* kRejectFolder = "C:\\DR_DATA\\Rejected";
inline constexpr const char* kRejectLogName = "reject_log.csv";

// What became of the image on the archive's side.
inline constexpr const char* kRejectWithdrawn = "withdrawn"; // taken out of the queue, never sent
inline constexpr const char* kRejectNoteSent = "note";       // stored: the rejection note went out
inline constexpr const char* kRejectNotSent = "not sent";    // never queued: nothing to tell

struct RejectEntry {
    std::string time;      // local time, ISO 8601 with the offset
    std::string procedure; // the accession number (may be empty)
    RejectReason reason = RejectReason::Other;
    std::string text;
    std::string operatorName;
    std::string view; // the role the operator worked in
    std::string studyInstanceUid;
    std::string seriesInstanceUid;
    std::string sopInstanceUid;
    std::string archive; // one of the kReject... texts above
};

// The present local time as the log writes it.
std::string rejectTimeNow();

// Adds `entry` to the log `file` (a host path), creating its folder and the
// file with its header line when missing.
Status appendRejectEntry(const std::filesystem::path& file, const RejectEntry& entry);

// Reads the log; a missing log has no entries. A line that is not an entry
// is an error naming its line number; nothing is returned then.
Status readRejectLog(const std::filesystem::path& file, std::vector<RejectEntry>& entries);

// The number of entries for each reason, in the order of rejectReasons(),
// reasons without entries left out.
std::vector<std::pair<RejectReason, std::size_t>>
countByReason(const std::vector<RejectEntry>& entries);

} // namespace archive
