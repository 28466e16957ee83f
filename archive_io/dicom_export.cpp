/*
 * Builds a Digital X-Ray DICOM file from a frame and its DicomImageInfo with DCMTK. encodeDicom
 * first checks the image size, the loaded data dictionary, the info and that every pixel fits bits
 * stored. It then fills one dataset through a single Inserter: SOP and creation attributes, then
 * patient, study, series and procedure, then equipment and detector, then image and pixels. The
 * Inserter keeps only the first DCMTK failure, so the fill runs to the end and is judged once.
 * serialize then streams the file through a 1 MiB buffer into the byte vector, and exportDicom
 * hands that encoding to writeEncodedFile.
 */
#include "archive_io/dicom_export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmdata/dcuid.h>

#include "archive_io/durable_write.h"

namespace archive {

namespace {

// A decimal string (DS) of at most 16 characters.
std::string decimalString(double value)
{
    // The buffer is wider than 16 characters, so snprintf never truncates a trial.
    char text[32];
    // Ten significant digits are tried first, then one fewer on each pass until the text fits DS's
    // 16 characters; 0.14 prints as "0.14" on the first pass.
    for (int digits = 10; digits > 0; --digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::string_view(text).size() <= 16)
            break;
    }
    return text;
}

// The DA, TM and UTC offset texts of one instant, in the console's local time zone.
struct LocalStamp {
    std::string date;      // YYYYMMDD
    std::string time;      // HHMMSS
    std::string utcOffset; // +HHMM
};

LocalStamp localStamp(std::chrono::system_clock::time_point point)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(point);
    std::tm local{};
    localtime_r(&seconds, &local);
    char date[32], time[32], offset[32];
    std::strftime(date, sizeof date, "%Y%m%d", &local);
    std::strftime(time, sizeof time, "%H%M%S", &local);
    // tm_gmtoff is seconds east of UTC: 19800 gives 330 minutes, printed as "+0530", and -18000
    // gives -300, printed as "-0500".
    const long minutes = local.tm_gmtoff / 60;
    std::snprintf(offset, sizeof offset, "%c%02ld%02ld", minutes < 0 ? '-' : '+',
                  std::labs(minutes) / 60, std::labs(minutes) % 60);
    return {date, time, offset};
}

// Any byte of 0x80 or more means the text is not plain ASCII and so needs a declared character
// set.
bool isAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Collects the first failure of a run of DCMTK calls.
class Inserter {
public:
    // Every call targets the dataset given here; a nested sequence item gets its own Inserter,
    // whose status is merged back with adopt.
    explicit Inserter(DcmItem& dataset) : m_dataset(dataset) { }

    void text(const DcmTagKey& tag, const std::string& value)
    {
        keep(m_dataset.putAndInsertOFStringArray(tag, value.c_str()), tag);
    }
    void number(const DcmTagKey& tag, Uint16 value)
    {
        keep(m_dataset.putAndInsertUint16(tag, value), tag);
    }
    void signedNumber(const DcmTagKey& tag, Sint16 value)
    {
        keep(m_dataset.putAndInsertSint16(tag, value), tag);
    }
    void emptySequence(const DcmTagKey& tag) { keep(m_dataset.insertEmptyElement(tag), tag); }
    // An item of the sequence `tag` (made when missing); nullptr on failure.
    DcmItem* newItem(const DcmTagKey& tag)
    {
        DcmItem* item = nullptr;
        // An item number of -2 asks DCMTK to append a new item, creating the sequence when it is
        // absent.
        keep(m_dataset.findOrCreateSequenceItem(tag, item, -2), tag);
        return item;
    }
    void pixels(const FrameImage& image)
    {
        // The count is in 16-bit values, not bytes; it fits in unsigned because encodeDicom bounds
        // width and height to 65535 each.
        keep(m_dataset.putAndInsertUint16Array(DCM_PixelData, image.pixels.data(),
                                               unsigned(image.pixels.size())),
             DCM_PixelData);
    }

    Status status() const { return m_status; }
    // Keeps the first failure of a nested inserter.
    void adopt(const Status& status)
    {
        if (!status.ok() && m_status.ok())
            m_status = status;
    }

private:
    // Only the first bad condition is kept, so the message names the attribute where the fill
    // first went wrong even though later calls still run.
    void keep(const OFCondition& condition, const DcmTagKey& tag)
    {
        if (condition.bad() && m_status.ok())
            m_status = Status::failure("cannot set " + std::string(tag.toString().c_str()) + ": "
                                       + condition.text());
    }

    DcmItem& m_dataset;
    Status m_status = Status::success();
};

// The order and the performed step, in the general series module, so that
// the archive and the RIS can match the image to what was scheduled.
void insertProcedure(Inserter& put, const DicomImageInfo& info)
{
    // A default time point means no performed step was recorded, and then both attributes are left
    // out.
    if (info.performedStepStart != std::chrono::system_clock::time_point{}) {
        const LocalStamp started = localStamp(info.performedStepStart);
        put.text(DCM_PerformedProcedureStepStartDate, started.date);
        put.text(DCM_PerformedProcedureStepStartTime, started.time);
    }
    // Without a request, no Request Attributes Sequence is written at all.
    if (!info.request)
        return;
    const RequestAttributes& request = *info.request;
    // If the item cannot be made, the failure is already in put's status, so the sequence is
    // skipped.
    if (DcmItem* item = put.newItem(DCM_RequestAttributesSequence)) {
        Inserter inItem(*item);
        inItem.text(DCM_AccessionNumber, info.accessionNumber);
        inItem.text(DCM_StudyInstanceUID, info.studyInstanceUid);
        inItem.text(DCM_RequestedProcedureID, request.requestedProcedureId);
        if (!request.requestedProcedureDescription.empty())
            inItem.text(DCM_RequestedProcedureDescription, request.requestedProcedureDescription);
        inItem.text(DCM_ScheduledProcedureStepID, request.scheduledStepId);
        if (!request.scheduledStepDescription.empty())
            inItem.text(DCM_ScheduledProcedureStepDescription, request.scheduledStepDescription);
        // The item's first failure becomes put's, unless put already holds an earlier one.
        put.adopt(inItem.status());
    }
}

void insertPatientStudySeries(Inserter& put, const DicomImageInfo& info, const LocalStamp& taken)
{
    // With no request the four request texts are empty, so the ASCII test below still covers the
    // same eight fields.
    const RequestAttributes noRequest;
    const RequestAttributes& request = info.request ? *info.request : noRequest;
    const std::string texts[] = {info.patientName,
                                 info.patientId,
                                 info.referringPhysicianName,
                                 info.accessionNumber,
                                 request.requestedProcedureId,
                                 request.requestedProcedureDescription,
                                 request.scheduledStepId,
                                 request.scheduledStepDescription};
    // Any non-ASCII byte in these fields declares UTF-8 for the whole dataset; all-ASCII text
    // leaves the default repertoire.
    if (!std::all_of(std::begin(texts), std::end(texts), isAscii))
        put.text(DCM_SpecificCharacterSet, "ISO_IR 192"); // UTF-8
    put.text(DCM_PatientName, info.patientName);
    put.text(DCM_PatientID, info.patientId);
    put.text(DCM_PatientBirthDate, info.patientBirthDate);
    put.text(DCM_PatientSex, info.patientSex);

    put.text(DCM_StudyInstanceUID, info.studyInstanceUid);
    put.text(DCM_StudyDate, taken.date);
    put.text(DCM_StudyTime, taken.time);
    put.text(DCM_ReferringPhysicianName, info.referringPhysicianName);
    put.text(DCM_StudyID, info.studyId);
    put.text(DCM_AccessionNumber, info.accessionNumber);

    put.text(DCM_Modality, "DX");
    put.text(DCM_SeriesInstanceUID, info.seriesInstanceUid);
    put.text(DCM_SeriesNumber, std::to_string(info.seriesNumber));
    put.text(DCM_SeriesDate, taken.date);
    put.text(DCM_SeriesTime, taken.time);
    put.text(DCM_PresentationIntentType,
             info.intent == PresentationIntent::ForPresentation ? "FOR PRESENTATION"
                                                                : "FOR PROCESSING");
    insertProcedure(put, info);
}

void insertEquipmentAndDetector(Inserter& put, const DicomImageInfo& info)
{
    put.text(DCM_Manufacturer, info.equipment.manufacturer);
    put.text(DCM_ManufacturerModelName, info.equipment.modelName);
    put.text(DCM_SoftwareVersions, info.equipment.softwareVersion);

    // The same spacing is written for rows and columns, so 0.14 gives "0.14\0.14" in both the
    // imager and the detector element spacing.
    const std::string spacing = decimalString(info.pixelSpacingMm);
    put.text(DCM_DetectorType, "");
    put.text(DCM_DetectorConfiguration, "AREA");
    if (!info.detectorId.empty())
        put.text(DCM_DetectorID, info.detectorId);
    put.text(DCM_ImagerPixelSpacing, spacing + "\\" + spacing);
    put.text(DCM_DetectorElementSpacing, spacing + "\\" + spacing);
    // The image is the whole panel: its field of view starts at the panel's
    // first pixel and was turned by the rotation applied, never flipped.
    put.text(DCM_FieldOfViewOrigin, "0\\0");
    put.text(DCM_FieldOfViewRotation, std::to_string(info.rotationDegrees));
    put.text(DCM_FieldOfViewHorizontalFlip, "NO");
    // The exposure, target and deviation indices are written together or not at all.
    if (const std::optional<ExposureIndexValues>& ei = info.exposureIndex) {
        put.text(DCM_ExposureIndex, decimalString(ei->exposureIndex));
        put.text(DCM_TargetExposureIndex, decimalString(ei->targetExposureIndex));
        put.text(DCM_DeviationIndex, decimalString(ei->deviationIndex));
    }
}

void insertImage(Inserter& put, const FrameImage& image, const DicomImageInfo& info,
                 const LocalStamp& taken, const LocalStamp& made)
{
    put.text(DCM_ImageType, "ORIGINAL\\PRIMARY");
    put.text(DCM_InstanceNumber, std::to_string(info.instanceNumber));
    // The orientation follows the rotation: panel "L\F" turned 90 degrees is written as "H\L".
    put.text(DCM_PatientOrientation,
             rotatedOrientation(info.panelOrientation, info.rotationDegrees));
    put.text(DCM_ContentDate, made.date);
    put.text(DCM_ContentTime, made.time);
    put.text(DCM_AcquisitionDate, taken.date);
    put.text(DCM_AcquisitionTime, taken.time);
    put.text(DCM_BurnedInAnnotation, "NO");
    put.text(DCM_LossyImageCompression, "00");
    put.text(DCM_ImageLaterality, info.imageLaterality);
    // Marks images whose patient was typed in rather than picked from the worklist.
    if (info.manualEntry)
        put.text(DCM_ImageComments, kManualEntryComment);
    put.emptySequence(DCM_AnatomicRegionSequence);
    put.emptySequence(DCM_AcquisitionContextSequence);

    put.number(DCM_SamplesPerPixel, 1);
    put.text(DCM_PhotometricInterpretation, "MONOCHROME2");
    // These casts cannot wrap, because encodeDicom refuses widths and heights above 65535.
    put.number(DCM_Rows, Uint16(image.height));
    put.number(DCM_Columns, Uint16(image.width));
    put.number(DCM_BitsAllocated, 16);
    put.number(DCM_BitsStored, Uint16(info.bitsStored));
    // The stored bits sit at the bottom of each 16-bit value: 14 bits stored gives a high bit of
    // 13.
    put.number(DCM_HighBit, Uint16(info.bitsStored - 1));
    put.number(DCM_PixelRepresentation, 0);
    // The detector's values grow with the dose, and the console shows them so.
    put.text(DCM_PixelIntensityRelationship, "LIN");
    put.signedNumber(DCM_PixelIntensityRelationshipSign, 1);
    put.text(DCM_RescaleIntercept, "0");
    put.text(DCM_RescaleSlope, "1");
    put.text(DCM_RescaleType, "US");
    put.text(DCM_PresentationLUTShape, "IDENTITY");
    // Only an image for presentation carries a window; one for processing has none.
    if (info.intent == PresentationIntent::ForPresentation) {
        put.text(DCM_WindowCenter, decimalString(info.windowCenter));
        put.text(DCM_WindowWidth, decimalString(info.windowWidth));
    }
    put.pixels(image);
}

Status checkPixelsFit(const FrameImage& image, int bitsStored)
{
    // The image is not empty here, because encodeDicom checks valid() first, so max_element points
    // at a pixel.
    const auto largest = *std::max_element(image.pixels.begin(), image.pixels.end());
    // A value fits when no bit at or above bitsStored is set: with 14 bits, 16383 shifts to 0 and
    // passes, while 16384 shifts to 1 and fails.
    if (largest >> bitsStored != 0)
        return Status::failure("the pixel value " + std::to_string(largest) + " does not fit in "
                               + std::to_string(bitsStored) + " bits stored");
    return Status::success();
}

// Writes the file through a fixed buffer, collecting what DCMTK hands back.
Status serialize(DcmFileFormat& file, std::vector<std::uint8_t>& bytes)
{
    const E_TransferSyntax syntax = EXS_LittleEndianExplicit;
    // DCMTK fills this 1 MiB buffer and returns EC_StreamNotifyClient when it is full; each pass
    // appends what was written and lets the write resume.
    std::vector<std::uint8_t> chunk(1 << 20);
    DcmOutputBufferStream stream(chunk.data(), offile_off_t(chunk.size()));
    // transferInit resets the write state so that the loop starts at the beginning; transferEnd
    // closes it after the last pass.
    file.transferInit();
    OFCondition condition;
    do {
        // EWM_createNewMeta builds a fresh meta header for the file, and EGL_recalcGL recomputes
        // the group lengths.
        condition = file.write(stream, syntax, EET_ExplicitLength, nullptr, EGL_recalcGL,
                               EPD_noChange, 0, 0, 0, EWM_createNewMeta);
        void* written = nullptr;
        offile_off_t length = 0;
        // The flush also runs on the final pass, so the last, partly filled buffer is appended
        // too.
        stream.flushBuffer(written, length);
        const auto* first = static_cast<const std::uint8_t*>(written);
        bytes.insert(bytes.end(), first, first + length);
    } while (condition == EC_StreamNotifyClient);
    file.transferEnd();
    if (condition.bad())
        return Status::failure(std::string("DCMTK could not write the file: ") + condition.text());
    return Status::success();
}

} // namespace

const char* sopClassUidFor(PresentationIntent intent)
{
    return intent == PresentationIntent::ForPresentation
        ? UID_DigitalXRayImageStorageForPresentation
        : UID_DigitalXRayImageStorageForProcessing;
}

Status encodeDicom(const FrameImage& image, const DicomImageInfo& info,
                   std::vector<std::uint8_t>& bytes)
{
    // Cleared first, so that every failure return leaves an empty vector.
    bytes.clear();
    const auto fail = [](const std::string& reason) {
        return Status::failure("cannot encode a DICOM file: " + reason);
    };
    // Rows and Columns are 16-bit attributes, hence the 65535 limit.
    if (!image.valid() || image.width > 65535 || image.height > 65535)
        return fail("the image has no pixels or is too large");
    // Without the dictionary DCMTK cannot resolve the tags, so encoding stops before any attribute
    // is set.
    if (!dcmDataDict.isDictionaryLoaded())
        return fail("DCMTK's data dictionary is not loaded (is libdcmtk installed? DCMDICTPATH?)");
    if (Status checked = checkDicomImageInfo(info); !checked.ok())
        return fail(checked.message());
    if (Status fits = checkPixelsFit(image, info.bitsStored); !fits.ok())
        return fail(fits.message());

    DcmFileFormat file;
    DcmDataset& dataset = *file.getDataset();
    Inserter put(dataset);
    // The acquisition time dates the study, series and acquisition; the current time dates the
    // instance creation and content, and its zone offset becomes the timezone attribute.
    const LocalStamp taken = localStamp(info.acquisitionTime);
    const LocalStamp made = localStamp(std::chrono::system_clock::now());
    put.text(DCM_SOPClassUID, sopClassUidFor(info.intent));
    put.text(DCM_SOPInstanceUID, info.sopInstanceUid);
    put.text(DCM_InstanceCreationDate, made.date);
    put.text(DCM_InstanceCreationTime, made.time);
    put.text(DCM_TimezoneOffsetFromUTC, made.utcOffset);
    insertPatientStudySeries(put, info, taken);
    insertEquipmentAndDetector(put, info);
    insertImage(put, image, info, taken, made);
    // One check covers every attribute set above, since the Inserter kept the first failure.
    if (!put.status().ok())
        return fail(put.status().message());
    // The reserve covers the pixel bytes plus room for the attributes, so the vector rarely grows
    // while serialize appends.
    bytes.reserve(image.pixels.size_bytes() + 64 * 1024); // the pixels and the attributes
    const Status written = serialize(file, bytes);
    if (!written.ok()) {
        // A failed write may have appended part of a file, so those bytes are thrown away.
        bytes.clear();
        return fail(written.message());
    }
    return Status::success();
}

Status exportDicom(const FrameImage& image, const DicomImageInfo& info,
                   const std::filesystem::path& path)
{
    // The encoding runs inside writeEncodedFile's callback, so the bytes it writes are the ones
    // encodeDicom produced.
    return writeEncodedFile(
        path, [&](std::vector<std::uint8_t>& bytes) { return encodeDicom(image, info, bytes); });
}

} // namespace archive
