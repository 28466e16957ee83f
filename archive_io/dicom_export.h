// DICOM files of a frame, through DCMTK: a Digital X-Ray Image (for
// presentation or for processing), monochrome 16 bits allocated, with the
// patient, study, series, equipment, detector and window attributes of a
// DicomImageInfo. Written as a DICOM file (preamble, meta header) in Explicit
// VR Little Endian.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "archive_io/dicom_image_info.h"
#include "archive_io/frame_image.h"
#include "archive_io/status.h"

namespace archive {

// The image comments of an image whose patient was typed in, not picked
// from the worklist (an emergency, or no worklist at hand).
inline constexpr const char* kManualEntryComment =
    "Patient data entered manually, not from the worklist";

// The SOP class UID that an intent stores as.
const char* sopClassUidFor(PresentationIntent intent);

// Encodes a complete DICOM file into `bytes` (replacing its content). `info`
// must pass checkDicomImageInfo (run completeDicomImageInfo first), and every
// pixel must fit in info.bitsStored; otherwise nothing is encoded and the
// message says why.
Status encodeDicom(const FrameImage& image, const DicomImageInfo& info,
                   std::vector<std::uint8_t>& bytes);

// Encodes and writes the file durably (see durable_write.h): on failure the
// message names `path` and no partial file is left.
Status exportDicom(const FrameImage& image, const DicomImageInfo& info,
                   const std::filesystem::path& path);

} // namespace archive
