// The rejection note of an image: a Key Object Selection document titled
// "Rejected for Quality Reasons" (DCM 113001) that names the image, so that
// an archive honouring such notes withdraws it. The note belongs to the
// image's patient and study, in a series of its own; its evidence and its
// content reference the image's SOP class and instance, and it carries the
// reason (coded where DICOM has a code, and as text). Built with DCMTK's
// dcmdata; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "archive_io/reject_reason.h"
#include "archive_io/status.h"

namespace archive {

// What a note needs of the image it rejects, read from the image's file.
struct RejectedImage {
    std::string sopClassUid;
    std::string sopInstanceUid;
    std::string studyInstanceUid;
    std::string seriesInstanceUid;
    std::string specificCharacterSet;
    std::string patientName;
    std::string patientId;
    std::string patientBirthDate;
    std::string patientSex;
    std::string studyDate;
    std::string studyTime;
    std::string studyId;
    std::string accessionNumber;
    std::string referringPhysicianName;
};

// Reads the image's attributes from a whole DICOM image (as the archive
// takes it: see dicom_file_check.h), given as its bytes or as a file (a
// regular file, not followed through a symbolic link).
Status readRejectedImage(std::span<const std::uint8_t> dicomFile, RejectedImage& image);
Status readRejectedImageFile(const std::filesystem::path& file, RejectedImage& image);

// Encodes the note for `image` as a DICOM file (Explicit VR Little Endian,
// with meta header); its UIDs are made under `uidRoot`. `noteUid` receives
// the note's SOP Instance UID.
Status encodeRejectionNote(const RejectedImage& image, const Rejection& rejection,
                           const std::string& uidRoot, std::vector<std::uint8_t>& bytes,
                           std::string* noteUid = nullptr);

} // namespace archive
