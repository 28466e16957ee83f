/*
 * Reads a modality worklist item from a DICOM dataset or file and applies it to an image's
 * attributes. Texts are converted to UTF-8 unless the character set is empty, ISO_IR 192 or ISO_IR
 * 6. The patient and request attributes are read, along with those of the first scheduled step.
 * The item is then put through the same check as an image, by applying it with applyWorklistItem.
 * `item` is set only when everything succeeds.
 */
#include "archive_io/worklist_item.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "archive_io/dicom_file_parse.h"

namespace archive {

namespace {

// Returns all values of the attribute, or an empty string when it is missing or cannot be read.
std::string textOf(DcmItem& item, const DcmTagKey& tag)
{
    OFString value;
    if (item.findAndGetOFStringArray(tag, value).bad())
        return {};
    return value.c_str();
}

// The item as an image would carry it, with stand-ins for what the image
// gets elsewhere, so that one check says whether an image can hold it.
Status checkCarried(const WorklistItem& item)
{
    DicomImageInfo info;
    applyWorklistItem(item, info);
    // The attributes an image gets elsewhere, and that the item may lack, are filled with minimal
    // valid values, so that checkDicomImageInfo fails only on what the item itself brings.
    const std::string standIn = "1.2";
    if (info.patientName.empty())
        info.patientName = "Anonymous";
    if (info.patientId.empty())
        info.patientId = "-";
    if (info.studyInstanceUid.empty())
        info.studyInstanceUid = standIn;
    // Series and SOP instance UIDs are never set by applyWorklistItem, so they are always filled
    // here.
    info.seriesInstanceUid = info.sopInstanceUid = standIn;
    return checkDicomImageInfo(info);
}

} // namespace

Status readWorklistItem(DcmDataset& dataset, WorklistItem& item)
{
    const std::string characterSet = textOf(dataset, DCM_SpecificCharacterSet);
    // An empty character set is read as the default repertoire, as is ISO_IR 6; ISO_IR 192 is
    // already UTF-8. Any other set is converted in place before the texts are read.
    if (!characterSet.empty() && characterSet != "ISO_IR 192" && characterSet != "ISO_IR 6") {
        const OFCondition converted = dataset.convertToUTF8();
        if (converted.bad())
            return Status::failure("its texts in " + characterSet
                                   + " cannot be read: " + converted.text());
    }
    // Read into a local item, so that `item` is left unchanged when the check below fails.
    WorklistItem read;
    read.patientName = textOf(dataset, DCM_PatientName);
    read.patientId = textOf(dataset, DCM_PatientID);
    read.patientBirthDate = textOf(dataset, DCM_PatientBirthDate);
    read.patientSex = textOf(dataset, DCM_PatientSex);
    read.accessionNumber = textOf(dataset, DCM_AccessionNumber);
    read.studyInstanceUid = textOf(dataset, DCM_StudyInstanceUID);
    read.referringPhysicianName = textOf(dataset, DCM_ReferringPhysicianName);
    read.requestedProcedureId = textOf(dataset, DCM_RequestedProcedureID);
    read.requestedProcedureDescription = textOf(dataset, DCM_RequestedProcedureDescription);
    DcmItem* step = nullptr;
    // Only the first scheduled procedure step is read; without one, the step fields stay empty.
    if (dataset.findAndGetSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0).good()
        && step != nullptr) {
        read.scheduledStepId = textOf(*step, DCM_ScheduledProcedureStepID);
        read.scheduledStepDescription = textOf(*step, DCM_ScheduledProcedureStepDescription);
        read.scheduledStationAeTitle = textOf(*step, DCM_ScheduledStationAETitle);
        read.modality = textOf(*step, DCM_Modality);
        read.scheduledDate = textOf(*step, DCM_ScheduledProcedureStepStartDate);
        read.scheduledTime = textOf(*step, DCM_ScheduledProcedureStepStartTime);
    }
    if (Status carried = checkCarried(read); !carried.ok())
        return carried;
    item = read;
    return Status::success();
}

Status readWorklistItemFile(const std::filesystem::path& file, WorklistItem& item)
{
    // Every failure is prefixed with the file's path, whichever step failed.
    const auto fail = [&](const std::string& why) {
        return Status::failure("cannot read the worklist item " + file.string() + ": " + why);
    };
    std::string bytes, reason;
    if (readDicomFileBytes(file, bytes, reason) != FileFault::None)
        return fail(reason);
    DcmFileFormat format;
    if (Status parsed = parseDicomBytes(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), format);
        !parsed.ok())
        return fail(parsed.message());
    if (Status read = readWorklistItem(*format.getDataset(), item); !read.ok())
        return fail(read.message());
    return Status::success();
}

void applyWorklistItem(const WorklistItem& item, DicomImageInfo& info)
{
    info.patientName = item.patientName;
    info.patientId = item.patientId;
    info.patientBirthDate = item.patientBirthDate;
    info.patientSex = item.patientSex;
    info.studyInstanceUid = item.studyInstanceUid;
    info.accessionNumber = item.accessionNumber;
    info.referringPhysicianName = item.referringPhysicianName;
    // The request's IDs and descriptions travel together into info.request.
    info.request = RequestAttributes{item.requestedProcedureId, item.requestedProcedureDescription,
                                     item.scheduledStepId, item.scheduledStepDescription};
    info.studyId = item.requestedProcedureId; // as the order names the study
    // Marks the attributes as taken from the worklist.
    info.manualEntry = false;
}

} // namespace archive
