// Worklist item files for the tests: one scheduled step as a provider keeps
// it, written with DCMTK's dump2dcm (as a RIS export or a provider's folder
// would hold it).
#pragma once

#include <filesystem>
#include <string>

namespace archive_test {

struct Step {
    std::string accession = "ACC0001";
    std::string patientId = "PID001";
    std::string patientName = "Doe^Jane";
    std::string studyUid = "1.2.826.0.1.3680043.2.1125.77.1";
    std::string requestedProcedureId = "RP001";
    std::string stepId = "SPS001";
    std::string station = "VELA_ROOM1";
    std::string date; // blank: today
    std::string time = "093000";
    std::string modality = "DX";
    std::string birthDate = "19700101";
};

// The step in dcmdump's text form.
std::string dumpOf(const Step& step);

// Writes `dump` (dcmdump's text form) as a DICOM file; false with the
// reason in `error` when dump2dcm refused it.
bool writeDump(const std::filesystem::path& file, const std::string& dump, std::string& error);

// The day after `date` (YYYYMMDD).
std::string nextDay(const std::string& date);

} // namespace archive_test
