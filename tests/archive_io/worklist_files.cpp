/*
 * Makes worklist item files for the tests. dumpOf renders a Step as dcmdump text, with the
 * station, date, time, modality and step ID inside one scheduled step item. writeDump turns that
 * text into a DICOM file with dump2dcm and only then renames it into place. nextDay gives the
 * calendar day after a date, for steps that must not match today.
 */
#include "worklist_files.h"

#include <ctime>
#include <fstream>

#include "archive_io/worklist_query.h"
#include "test_support.h"

namespace archive_test {

std::string dumpOf(const Step& s)
{
    // A blank date becomes today, so a default Step always matches a query for today.
    const std::string date = s.date.empty() ? archive::todayDate() : s.date;
    // (0040,0100) opens a sequence of undefined length: (fffe,e000) starts its one item,
    // (fffe,e00d) ends the item and (fffe,e0dd) ends the sequence.
    return "(0008,0050) SH [" + s.accession
        + "]\n"
          "(0008,0090) PN [Referring^Rita]\n"
          "(0010,0010) PN ["
        + s.patientName + "]\n(0010,0020) LO [" + s.patientId + "]\n(0010,0030) DA [" + s.birthDate
        + "]\n(0010,0040) CS [F]\n(0020,000d) UI [" + s.studyUid
        + "]\n(0032,1060) LO [Chest PA]\n(0040,1001) SH [" + s.requestedProcedureId
        + "]\n(0040,0100) SQ\n(fffe,e000) -\n(0008,0060) CS [" + s.modality + "]\n(0040,0001) AE ["
        + s.station + "]\n(0040,0002) DA [" + date + "]\n(0040,0003) TM [" + s.time
        + "]\n(0040,0007) LO [Chest PA standing]\n(0040,0009) SH [" + s.stepId
        + "]\n(fffe,e00d) -\n(fffe,e0dd) -\n";
}

bool writeDump(const std::filesystem::path& file, const std::string& dump, std::string& error)
{
    // replace_extension works on a copy, so `file` keeps its name.
    const std::filesystem::path text = std::filesystem::path(file).replace_extension(".dump");
    std::ofstream(text) << dump;
    // Written beside and renamed, so that a provider never reads half a file.
    const std::filesystem::path partial = std::filesystem::path(file).replace_extension(".part");
    const CommandResult made = run(std::string(DUMP2DCM_PATH) + " " + quoted(text.string()) + " "
                                   + quoted(partial.string()));
    // The text file is removed whether or not dump2dcm succeeded.
    std::filesystem::remove(text);
    if (made.status != 0) {
        error = made.err;
        return false;
    }
    std::filesystem::rename(partial, file);
    return true;
}

std::string nextDay(const std::string& date)
{
    std::tm day{};
    // The date must start with eight digits; std::stoi throws when a part holds none.
    day.tm_year = std::stoi(date.substr(0, 4)) - 1900;
    day.tm_mon = std::stoi(date.substr(4, 2)) - 1;
    // A day past the month's end is left to mktime to normalise: 20240131 gives tm_mday 32, which
    // becomes 1 February, so "20240201".
    day.tm_mday = std::stoi(date.substr(6, 2)) + 1;
    // Noon keeps a one-hour daylight-saving shift from moving the date.
    day.tm_hour = 12;
    std::mktime(&day);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &day);
    return text;
}

} // namespace archive_test
