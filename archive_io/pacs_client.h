// Talking to a PACS through DCMTK's network layer: C-ECHO to test the
// connection and C-STORE of DICOM files, each step bounded by the
// connection's time-out. Results come with a line for the event log.
//
// Calls block the calling thread until the archive answers or the time-out
// passes; run them off the user-interface thread. They may run on several
// threads at once. DCMTK keeps the connect and socket time-outs process-wide;
// each call sets them from its connection.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_io/pacs_connection.h"
#include "archive_io/send_stop.h"

namespace archive {

struct EchoResult {
    bool ok = false;
    std::string text; // for the event log
};

enum class StoreOutcome {
    Accepted,   // the archive stored the file (success, or success with a warning)
    Refused,    // the archive answered but did not store it (status, or no SOP class)
    Unreadable, // it cannot be read now, or is no regular file (see dicom_file_check.h)
    Damaged,    // read, but not a whole image (see dicom_file_check.h): never sent
    NotSent,    // no association, or the link failed or timed out
};

struct StoreResult {
    std::filesystem::path file;
    StoreOutcome outcome = StoreOutcome::NotSent;
    std::uint16_t status = 0; // the archive's answer, when it gave one
    std::string text;         // for the event log
    // What was stored, when Accepted: the file's SOP class and instance UIDs.
    std::string sopClass;
    std::string sopInstance;
};

// "Test connection": one association with a C-ECHO; SendStop::cutNow on
// `stop` ends it at once.
EchoResult echoPacs(const PacsConnection& connection, SendStop* stop = nullptr);

// Stores the DICOM files (with meta header) over one association, in order;
// one result per file, in the same order. Each file is read through
// checkDicomFile, and only a whole image is sent. When the association
// cannot be made or breaks, that file and the rest are NotSent; so are the
// files after a stop was requested through `stop`.
std::vector<StoreResult> storeToPacs(const PacsConnection& connection,
                                     const std::vector<std::filesystem::path>& files,
                                     SendStop* stop = nullptr);

} // namespace archive
