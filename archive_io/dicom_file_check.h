// Whether a DICOM file holds a whole image that may go to the archive: it is
// a regular file (opened without following a symbolic link at its name and
// without waiting on a FIFO or device), its structure passes
// checkDicomStructure, DCMTK parses it to the end, its dataset names the SOP
// class and instance its meta header names, and its pixel data has the size
// its rows, columns, samples, bits allocated and frames state (a rejection
// note, a Key Object Selection document, has none and passes without). The send
// queue checks each image before it is sent; the C-STORE reads each file
// through the same check. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "archive_io/status.h"

namespace archive {

// Larger than any image of this console (18.9 MB) by far.
inline constexpr std::size_t kLargestDicomFile = std::size_t(512) << 20;

enum class FileFault {
    None,
    NotAFile,   // missing, or a symbolic link, FIFO, device or folder: not ours to touch
    Unreadable, // could not be read now (permissions, I/O); may work later
    Damaged,    // read, but not a whole image: truncated, too deep, inconsistent
};

struct WholeImageInfo {
    std::string sopClass;
    std::string sopInstance;
    std::string transferSyntax;
};

struct DicomFileCheck {
    FileFault fault = FileFault::None;
    std::string reason;  // when not None, without the file's name
    WholeImageInfo info; // when None
};

DicomFileCheck checkDicomFile(const std::filesystem::path& file);

// The same checks on a file's bytes.
Status checkWholeImage(std::span<const std::uint8_t> bytes, WholeImageInfo* info = nullptr);

} // namespace archive
