// The patient an image is of, as the operator typed it in the patient
// dialog. Patient data is sensitive: it lives in memory for the session only,
// is written into the DICOM files the operator asked for and nowhere else
// (never the event log, never a settings file).
#pragma once

#include <string>

struct PatientEntry {
    bool anonymous = true;
    std::string name; // DICOM form, "Family^Given"; UTF-8
    std::string id;
};
