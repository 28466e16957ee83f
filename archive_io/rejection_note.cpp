/*
 * Builds a rejection note from an image's DICOM file in two steps. readRejectedImage parses the
 * whole image and copies its patient, study, series and SOP attributes into a RejectedImage.
 * encodeRejectionNote then checks that record, the rejection and the UID root, writes a Key Object
 * Selection dataset through a Writer, and serialises it into the caller's buffer. The Writer keeps
 * only the first failed insertion, so the many insertions run unchecked and a single test at the
 * end decides the result. The buffer is cleared on entry and on a failed write, so a caller sees
 * bytes only after a successful encoding.
 */
#include "archive_io/rejection_note.h"

#include <chrono>
#include <ctime>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmdata/dcuid.h>

#include "archive_io/dicom_file_parse.h"
#include "archive_io/identity.h"
#include "archive_io/uid.h"

namespace archive {

namespace {

// DICOM's defined term for UTF-8 as a Specific Character Set value; the note switches to it when
// the operator's text is not plain ASCII.
constexpr const char* kUtf8 = "ISO_IR 192";

// A missing or unreadable attribute becomes an empty string, so absent optional attributes simply
// leave empty fields in RejectedImage.
std::string textOf(DcmItem& item, const DcmTagKey& tag)
{
    OFString value;
    return item.findAndGetOFStringArray(tag, value).good() ? std::string(value.c_str())
                                                           : std::string();
}

// True when no byte is above 0x7F; an empty text counts as ASCII and needs no change of character
// set.
bool isAscii(const std::string& text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) > 0x7F)
            return false;
    return true;
}

// Collects the first failure of a run of insertions, naming the attribute.
class Writer {
public:
    void text(DcmItem& item, const DcmTagKey& tag, const std::string& value)
    {
        keep(item.putAndInsertOFStringArray(tag, value.c_str()), tag);
    }
    // A new item at the end of the sequence `tag` of `item` (created when missing).
    DcmItem* append(DcmItem& item, const DcmTagKey& tag)
    {
        // Position -2 makes DCMTK create a new item at the end rather than find an existing one,
        // so repeated calls on ContentSequence add sibling items.
        DcmItem* added = nullptr;
        keep(item.findOrCreateSequenceItem(tag, added, -2), tag);
        // After a failed append the status already holds the failure, so later writes land in the
        // throwaway m_spare item and encodeRejectionNote rejects the result when it checks
        // status().
        return added != nullptr ? added : &m_spare;
    }
    void code(DcmItem& item, const DcmTagKey& sequence, const char* value, const char* meaning)
    {
        DcmItem& entry = *append(item, sequence);
        text(entry, DCM_CodeValue, value);
        text(entry, DCM_CodingSchemeDesignator, "DCM");
        text(entry, DCM_CodeMeaning, meaning);
    }
    void emptySequence(DcmItem& item, const DcmTagKey& tag)
    {
        keep(item.insertEmptyElement(tag), tag);
    }
    const Status& status() const { return m_status; }

private:
    void keep(const OFCondition& condition, const DcmTagKey& tag)
    {
        // Only the first failure is kept, so the message names the attribute where the run first
        // went wrong.
        if (condition.bad() && m_status.ok())
            m_status = Status::failure("cannot set " + std::string(tag.toString().c_str()) + ": "
                                       + condition.text());
    }

    Status m_status = Status::success();
    DcmItem m_spare; // where writes go after a failed append, so that none dereferences null
};

// Copies each attribute as it stands; validation is left to checkImage.
void readImage(DcmDataset& dataset, RejectedImage& image)
{
    image.sopClassUid = textOf(dataset, DCM_SOPClassUID);
    image.sopInstanceUid = textOf(dataset, DCM_SOPInstanceUID);
    image.studyInstanceUid = textOf(dataset, DCM_StudyInstanceUID);
    image.seriesInstanceUid = textOf(dataset, DCM_SeriesInstanceUID);
    image.specificCharacterSet = textOf(dataset, DCM_SpecificCharacterSet);
    image.patientName = textOf(dataset, DCM_PatientName);
    image.patientId = textOf(dataset, DCM_PatientID);
    image.patientBirthDate = textOf(dataset, DCM_PatientBirthDate);
    image.patientSex = textOf(dataset, DCM_PatientSex);
    image.studyDate = textOf(dataset, DCM_StudyDate);
    image.studyTime = textOf(dataset, DCM_StudyTime);
    image.studyId = textOf(dataset, DCM_StudyID);
    image.accessionNumber = textOf(dataset, DCM_AccessionNumber);
    image.referringPhysicianName = textOf(dataset, DCM_ReferringPhysicianName);
}

// Only the four UIDs are required, as the note's evidence and content must reference them; the
// patient and study texts may be empty and are copied into the note unchanged.
Status checkImage(const RejectedImage& image)
{
    for (const std::string* uid : {&image.sopClassUid, &image.sopInstanceUid,
                                   &image.studyInstanceUid, &image.seriesInstanceUid})
        if (!isValidUid(*uid))
            return Status::failure("the image has no valid SOP class, instance, study or "
                                   "series UID");
    return Status::success();
}

// Writes the file with a newly built meta header into a preallocated buffer, then shrinks the
// vector to the length the stream reports as written.
Status serializeNote(DcmFileFormat& file, std::vector<std::uint8_t>& bytes)
{
    // A note is a few kilobytes: one buffer of the length DCMTK works out.
    const E_TransferSyntax syntax = EXS_LittleEndianExplicit;
    file.validateMetaInfo(syntax);
    // The buffer is DCMTK's computed length plus 4096 bytes of room.
    bytes.assign(std::size_t(file.calcElementLength(syntax, EET_ExplicitLength)) + 4096, 0);
    DcmOutputBufferStream stream(bytes.data(), offile_off_t(bytes.size()));
    file.transferInit();
    const OFCondition condition =
        file.write(stream, syntax, EET_ExplicitLength, nullptr, EGL_recalcGL, EPD_noChange, 0, 0, 0,
                   EWM_createNewMeta);
    file.transferEnd();
    if (condition.bad())
        return Status::failure(std::string("DCMTK cannot write it: ") + condition.text());
    void* written = nullptr;
    offile_off_t length = 0;
    stream.flushBuffer(written, length);
    bytes.resize(std::size_t(length));
    return Status::success();
}

// Formats the current local time with strftime into at most 31 characters; "%Y%m%d" gives an
// 8-digit DICOM date.
std::string stamp(const char* format)
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    // localtime_r keeps the conversion free of shared static state, so the stamp can be taken on
    // any thread.
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

} // namespace

// On a parse failure `image` is left untouched; otherwise it is filled and its four UIDs must be
// valid.
Status readRejectedImage(std::span<const std::uint8_t> dicomFile, RejectedImage& image)
{
    DcmFileFormat format;
    WholeImageInfo info;
    if (Status parsed = parseWholeImage(dicomFile, format, info); !parsed.ok())
        return Status::failure("the image cannot be rejected: " + parsed.message());
    readImage(*format.getDataset(), image);
    return checkImage(image);
}

Status readRejectedImageFile(const std::filesystem::path& file, RejectedImage& image)
{
    std::string bytes, reason;
    // Failures from reading or from readRejectedImage are both reported with the file's name in
    // front.
    if (readDicomFileBytes(file, bytes, reason) != FileFault::None)
        return Status::failure("cannot read '" + file.string() + "': " + reason);
    const Status read = readRejectedImage(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), image);
    return read.ok() ? read : Status::failure("'" + file.string() + "': " + read.message());
}

Status encodeRejectionNote(const RejectedImage& image, const Rejection& rejection,
                           const std::string& uidRoot, std::vector<std::uint8_t>& bytes,
                           std::string* noteUid)
{
    bytes.clear();
    const auto fail = [](const std::string& reason) {
        return Status::failure("cannot make the rejection note: " + reason);
    };
    if (Status checked = checkImage(image); !checked.ok())
        return fail(checked.message());
    if (Status checked = checkRejection(rejection); !checked.ok())
        return fail(checked.message());
    if (Status root = checkUidRoot(uidRoot); !root.ok())
        return fail(root.message());
    // The note keeps the image's character set, so the patient names copied from the image decode
    // as they did there.
    std::string charset = image.specificCharacterSet;
    // Non-ASCII operator text forces UTF-8: an image without a character set gets ISO_IR 192, one
    // already in UTF-8 keeps it, and any other named set fails, because one character set must
    // cover both the image's names and the operator's words.
    if (!isAscii(rejection.text)) {
        if (!charset.empty() && charset != kUtf8)
            return fail("the reason's text cannot be written in the image's character set "
                        + charset);
        charset = kUtf8;
    }

    DcmFileFormat file;
    DcmDataset& d = *file.getDataset();
    Writer put;
    // One UID is both the note's SOP Instance UID and the value returned through noteUid; the
    // series gets a second one below.
    const std::string uid = generateUid(uidRoot);
    // Both stamps serve the instance creation and the content date and time alike.
    const std::string date = stamp("%Y%m%d"), time = stamp("%H%M%S");
    if (!charset.empty())
        put.text(d, DCM_SpecificCharacterSet, charset);
    put.text(d, DCM_SOPClassUID, UID_KeyObjectSelectionDocumentStorage);
    put.text(d, DCM_SOPInstanceUID, uid);
    put.text(d, DCM_InstanceCreationDate, date);
    put.text(d, DCM_InstanceCreationTime, time);

    // The image's patient and study: the note must land beside the image.
    put.text(d, DCM_PatientName, image.patientName);
    put.text(d, DCM_PatientID, image.patientId);
    put.text(d, DCM_PatientBirthDate, image.patientBirthDate);
    put.text(d, DCM_PatientSex, image.patientSex);
    put.text(d, DCM_StudyInstanceUID, image.studyInstanceUid);
    put.text(d, DCM_StudyDate, image.studyDate);
    put.text(d, DCM_StudyTime, image.studyTime);
    put.text(d, DCM_ReferringPhysicianName, image.referringPhysicianName);
    put.text(d, DCM_StudyID, image.studyId);
    put.text(d, DCM_AccessionNumber, image.accessionNumber);

    // A series of its own: a note never joins the image's series.
    put.text(d, DCM_Modality, "KO");
    put.text(d, DCM_SeriesInstanceUID, generateUid(uidRoot));
    put.text(d, DCM_SeriesNumber, "999");
    put.emptySequence(d, DCM_ReferencedPerformedProcedureStepSequence);
    const EquipmentIdentity equipment = consoleIdentity();
    put.text(d, DCM_Manufacturer, equipment.manufacturer);
    put.text(d, DCM_ManufacturerModelName, equipment.modelName);
    put.text(d, DCM_SoftwareVersions, equipment.softwareVersion);

    put.text(d, DCM_InstanceNumber, "1");
    put.text(d, DCM_ContentDate, date);
    put.text(d, DCM_ContentTime, time);
    // The evidence nests one study, one series and one SOP item, all pointing at the single
    // rejected image.
    DcmItem& study = *put.append(d, DCM_CurrentRequestedProcedureEvidenceSequence);
    put.text(study, DCM_StudyInstanceUID, image.studyInstanceUid);
    DcmItem& series = *put.append(study, DCM_ReferencedSeriesSequence);
    put.text(series, DCM_SeriesInstanceUID, image.seriesInstanceUid);
    DcmItem& evidence = *put.append(series, DCM_ReferencedSOPSequence);
    put.text(evidence, DCM_ReferencedSOPClassUID, image.sopClassUid);
    put.text(evidence, DCM_ReferencedSOPInstanceUID, image.sopInstanceUid);

    // The content tree: the title, the coded reason where there is one, the
    // reason in words, and the image.
    put.text(d, DCM_ValueType, "CONTAINER");
    put.code(d, DCM_ConceptNameCodeSequence, "113001", "Rejected for Quality Reasons");
    put.text(d, DCM_ContinuityOfContent, "SEPARATE");
    DcmItem& templ = *put.append(d, DCM_ContentTemplateSequence);
    put.text(templ, DCM_MappingResource, "DCMR");
    put.text(templ, DCM_TemplateIdentifier, "2010");
    // Reasons with a DICOM code add a title modifier, e.g. PatientMotion adds 111210 "Motion
    // blur"; WrongPatient and Other have an empty dcmCode and carry only the text item.
    const RejectReasonInfo& reason = infoOf(rejection.reason);
    if (!reason.dcmCode.empty()) {
        DcmItem& modifier = *put.append(d, DCM_ContentSequence);
        put.text(modifier, DCM_RelationshipType, "HAS CONCEPT MOD");
        put.text(modifier, DCM_ValueType, "CODE");
        put.code(modifier, DCM_ConceptNameCodeSequence, "113011", "Document Title Modifier");
        put.code(modifier, DCM_ConceptCodeSequence, std::string(reason.dcmCode).c_str(),
                 std::string(reason.dcmMeaning).c_str());
    }
    DcmItem& words = *put.append(d, DCM_ContentSequence);
    put.text(words, DCM_RelationshipType, "CONTAINS");
    put.text(words, DCM_ValueType, "TEXT");
    put.code(words, DCM_ConceptNameCodeSequence, "113012", "Key Object Description");
    put.text(words, DCM_TextValue, describe(rejection));
    DcmItem& named = *put.append(d, DCM_ContentSequence);
    put.text(named, DCM_RelationshipType, "CONTAINS");
    put.text(named, DCM_ValueType, "IMAGE");
    DcmItem& reference = *put.append(named, DCM_ReferencedSOPSequence);
    put.text(reference, DCM_ReferencedSOPClassUID, image.sopClassUid);
    put.text(reference, DCM_ReferencedSOPInstanceUID, image.sopInstanceUid);

    // This one check covers every insertion above, because the Writer keeps the first failure.
    if (!put.status().ok())
        return fail(put.status().message());
    if (Status written = serializeNote(file, bytes); !written.ok()) {
        // A failed write may leave partial bytes behind, so they are cleared.
        bytes.clear();
        return fail(written.message());
    }
    // noteUid is only written when the whole encoding succeeded.
    if (noteUid != nullptr)
        *noteUid = uid;
    return Status::success();
}

} // namespace archive
