// The patient an image is of: picked from the worklist with the scheduled
// procedure step, or typed in the patient dialog (an emergency, or no
// worklist at hand). Patient data is sensitive: it lives in memory for the
// session only, is written into the DICOM files the operator asked for and
// nowhere else (never the event log, never a settings file).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "archive_io/worklist_item.h"

struct PatientEntry {
    bool anonymous = true;
    std::string name; // DICOM form, "Family^Given"; UTF-8
    std::string id;

    // The scheduled step picked from the worklist; none for a typed entry.
    // Every image of the procedure goes into the order's study and into one
    // series, made when the step was picked, which is also when the
    // performed step began.
    std::optional<archive::WorklistItem> procedure;
    std::string seriesInstanceUid;
    std::chrono::system_clock::time_point procedureStart{};
    // Images made of the procedure so far, shared by every copy of the
    // entry, so that the series numbers its images 1, 2, 3, ...
    std::shared_ptr<int> imagesMade;
};
