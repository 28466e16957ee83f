// The archive's own reading of DICOM files into DCMTK, behind
// dicom_file_check.h: for the C-STORE, which sends what it parsed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "archive_io/dicom_file_check.h"

namespace archive {

// Reads the file whole, refusing anything but a regular file at its name.
FileFault readDicomFileBytes(const std::filesystem::path& file, std::string& bytes,
                             std::string& reason);

// Parses a DICOM file (preamble, meta header) after the walk of
// dicom_structure.h has found it sound.
Status parseDicomBytes(std::span<const std::uint8_t> bytes, DcmFileFormat& format);

// Parses a whole image into `format` (see dicom_file_check.h).
Status parseWholeImage(std::span<const std::uint8_t> bytes, DcmFileFormat& format,
                       WholeImageInfo& info);

} // namespace archive
