// What a DICOM export of a frame says besides the pixels: the patient, study
// and series, the equipment, and how the frame was made and is to be shown.
// The console's patient dialog and viewer fill it; completeDicomImageInfo
// supplies what the operator left blank.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "archive_io/identity.h"
#include "archive_io/status.h"
#include "archive_io/uid.h"

namespace archive {

// The two Digital X-Ray Image storage classes.
enum class PresentationIntent {
    ForPresentation, // ready to show, with a window; what a radiologist reads
    ForProcessing,   // for further processing; no window
};

// The exposure index of the image, its target and DI = 10 log10(EI / EI_T).
struct ExposureIndexValues {
    double exposureIndex = 0;
    double targetExposureIndex = 0;
    double deviationIndex = 0;
};

// The order an image was made for, written as its Request Attributes
// Sequence: the requested procedure and the scheduled procedure step.
struct RequestAttributes {
    std::string requestedProcedureId;          // up to 16 characters
    std::string requestedProcedureDescription; // up to 64 characters
    std::string scheduledStepId;               // up to 16 characters
    std::string scheduledStepDescription;      // up to 64 characters
};

struct DicomImageInfo {
    PresentationIntent intent = PresentationIntent::ForPresentation;

    // Patient. The name in DICOM form ("Family^Given"); texts are UTF-8.
    std::string patientName;      // blank: "Anonymous"
    std::string patientId;        // blank: a generated "ANON-..." id
    std::string patientBirthDate; // YYYYMMDD, or blank
    std::string patientSex;       // M, F, O, or blank

    // The order, when the image was made for one from the worklist.
    std::string accessionNumber; // up to 16 characters, blank without an order
    std::string referringPhysicianName;
    std::optional<RequestAttributes> request;
    // When the performed procedure step began (its first image); the epoch
    // means "not written".
    std::chrono::system_clock::time_point performedStepStart{};
    // The patient was typed in (or left anonymous) instead of picked from the
    // worklist: the image comments say so.
    bool manualEntry = false;

    // Study, series and instance. Blank UIDs are generated under uidRoot.
    std::string studyInstanceUid;
    std::string seriesInstanceUid;
    std::string sopInstanceUid; // always new from completeDicomImageInfo
    std::string studyId;        // up to 16 characters, may stay blank
    int seriesNumber = 1;
    int instanceNumber = 1;
    std::string uidRoot = kDefaultUidRoot;

    // When the frame was taken (the study, series and acquisition times).
    // The epoch means "not set": completeDicomImageInfo puts the present time.
    std::chrono::system_clock::time_point acquisitionTime{};

    // Equipment.
    EquipmentIdentity equipment = consoleIdentity();
    std::string detectorId; // up to 16 characters, may stay blank

    // Image. bitsStored: 14 for a raw frame, 15 for a corrected one (values up
    // to 32767); every pixel must fit in it.
    int bitsStored = 15;
    double pixelSpacingMm = 0.14;      // detector pixel pitch, both directions
    int rotationDegrees = 0;           // clockwise rotation applied: 0, 90, 180 or 270
    std::string imageLaterality = "U"; // R, L, B (both) or U (unpaired)
    // Where the panel's rows and columns point on the patient before the
    // rotation, as "ROW\COLUMN", each one of the letters L, R, A, P, H, F: "L\F"
    // for a chest taken posterior-anterior on an upright stand. The file
    // gets it turned by rotationDegrees.
    std::string panelOrientation = "L\\F";
    // The viewer's window (DICOM linear function); ForPresentation only.
    double windowCenter = 16384;
    double windowWidth = 32768;
    // Written when known (Exposure Index, Target Exposure Index, Deviation Index).
    std::optional<ExposureIndexValues> exposureIndex;
};

// Fills the blanks: "Anonymous" for an empty patient name, a generated id for
// an empty patient id, the present time for an unset acquisition time, new
// study and series UIDs where empty (a new study with a blank id gets its
// date and time, YYYYMMDDhhmm, as id), and always a new SOP instance UID.
// Fails (changing nothing) when uidRoot is not a usable root.
Status completeDicomImageInfo(DicomImageInfo& info);

// Every field within what the file may hold: lengths of texts, no control
// characters or backslashes, valid UTF-8 and UIDs, numbers in range. The
// message names the first field that is not.
Status checkDicomImageInfo(const DicomImageInfo& info);

// The bits stored that a frame whose largest value is `maxValue` needs, at
// least 14 (the detector's own depth): 14 for a raw frame, 15 for one whose
// values go up to 32767, 16 above.
int bitsStoredFor(std::uint16_t maxValue);

// The patient orientation of the image after turning the panel's
// `orientation` ("ROW\COLUMN") clockwise by `degrees`: at 90 degrees the
// rows run against the old columns and the columns along the old rows
// ("L\F" becomes "H\L"). Empty when `orientation` is not valid.
std::string rotatedOrientation(const std::string& orientation, int degrees);

// The window that covers every value of `bitsStored` bits.
void fullRangeWindow(int bitsStored, double& center, double& width);

} // namespace archive
