/*
 * Builds the DICOM attributes of an exported frame and encodes it. The bits stored follow from how
 * the frame was made and its largest value. The patient and series come from the worklist
 * procedure or from the hand-entered patient, and the rest comes from the settings, the frame's
 * record and the window. encodeFrameDicom expects the attributes made by dicomInfoForFrame; it
 * completes them before encoding.
 */
#include "archive_console/dicom_frame.h"

#include <algorithm>

#include "archive_io/dicom_export.h"

namespace {

constexpr int kDetectorBits = 14;
constexpr int kCorrectedBits = 15;

} // namespace

int bitsStoredForFrame(const ExportedFrame& frame)
{
    const archive::FrameImage image = frame.image();
    // An empty frame counts as largest value 0, so it keeps the depth of how it was made.
    const std::uint16_t largest =
        image.pixels.empty() ? 0 : *std::max_element(image.pixels.begin(), image.pixels.end());
    const int made = frame.record.corrected ? kCorrectedBits : kDetectorBits;
    // The larger of the two wins: a detector frame whose values all fit in 14 bits stays at 14,
    // while one with a larger value gets what that value needs.
    return std::max(made, archive::bitsStoredFor(largest));
}

archive::DicomImageInfo dicomInfoForFrame(const ExportedFrame& frame,
                                          const archive::ArchiveSettings& settings,
                                          const PatientEntry& patient,
                                          const archive::DisplayWindow& window)
{
    archive::DicomImageInfo info;
    info.intent = settings.intent;
    if (patient.procedure) {
        archive::applyWorklistItem(*patient.procedure, info);
        info.seriesInstanceUid = patient.seriesInstanceUid;
        info.performedStepStart = patient.procedureStart;
        // The counter is reached through the entry, so every call, a file export included,
        // advances the procedure's image count and numbers this image after it.
        if (patient.imagesMade)
            info.instanceNumber = ++*patient.imagesMade;
    } else {
        info.manualEntry = true;
        // An anonymous entry leaves name and id empty; completion supplies the anonymous patient's
        // id.
        if (!patient.anonymous) {
            info.patientName = patient.name;
            info.patientId = patient.id;
        }
    }
    info.uidRoot = settings.uidRoot;
    info.acquisitionTime = frame.record.acquired;
    info.bitsStored = bitsStoredForFrame(frame);
    info.pixelSpacingMm = settings.pixelSpacingMm;
    info.rotationDegrees = frame.record.rotationDegrees;
    info.panelOrientation = settings.panelOrientation;
    info.windowCenter = window.center;
    info.windowWidth = window.width;
    if (const std::optional<ExposureReading>& ei = frame.record.exposure)
        info.exposureIndex = archive::ExposureIndexValues{
            ei->exposureIndex, ei->targetExposureIndex, ei->deviationIndex};
    return info;
}

archive::Status encodeFrameDicom(const ExportedFrame& frame, archive::DicomImageInfo& info,
                                 std::vector<std::uint8_t>& bytes)
{
    // A completion failure returns before any byte is encoded.
    if (archive::Status completed = archive::completeDicomImageInfo(info); !completed.ok())
        return completed;
    return archive::encodeDicom(frame.image(), info, bytes);
}
