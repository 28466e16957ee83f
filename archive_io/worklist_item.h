// One scheduled procedure step as the modality worklist serves it: the
// patient, the order (accession number, study, requested procedure,
// referring physician) and the step (id, description, station, when).
// Read from a C-FIND answer or from a worklist item file (a dataset as a
// provider serves it, or a saved answer). Texts are UTF-8. Qt-free; any thread.
#pragma once

#include <filesystem>
#include <string>

#include "archive_io/dicom_image_info.h"
#include "archive_io/status.h"

class DcmDataset;

namespace archive {

struct WorklistItem {
    // Patient.
    std::string patientName; // DICOM form, "Family^Given"
    std::string patientId;
    std::string patientBirthDate; // YYYYMMDD or blank
    std::string patientSex;       // M, F, O or blank

    // Order.
    std::string accessionNumber;
    std::string studyInstanceUid;
    std::string referringPhysicianName;
    std::string requestedProcedureId;
    std::string requestedProcedureDescription;

    // The scheduled procedure step (the first item of its sequence).
    std::string scheduledStepId;
    std::string scheduledStepDescription;
    std::string scheduledStationAeTitle;
    std::string modality;
    std::string scheduledDate; // YYYYMMDD
    std::string scheduledTime; // HHMMSS, possibly shorter or with a fraction
};

// Reads the item from a worklist dataset, converting its texts to UTF-8
// from the character set it declares. Fails when the texts cannot be
// converted or a value is not one an image can carry (a patient name that
// is too long, a study UID that is no UID, a birth date that is no date, ...).
Status readWorklistItem(DcmDataset& dataset, WorklistItem& item);

// Reads a worklist item file (with or without a meta header); the message
// names the file.
Status readWorklistItemFile(const std::filesystem::path& file, WorklistItem& item);

// Puts the patient and the order into `info` as the scheduled workflow
// asks: patient module, study UID and accession number from the order,
// referring physician, and the request attributes (requested procedure,
// scheduled step). The series and the performed step's start stay the
// caller's: every image of one procedure shares them.
void applyWorklistItem(const WorklistItem& item, DicomImageInfo& info);

} // namespace archive
