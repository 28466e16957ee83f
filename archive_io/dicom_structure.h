// A walk over the elements of a DICOM file, without recursion and without
// building anything, before the file is handed to DCMTK. DCMTK's parser
// recurses once per sequence and item, so a file nested some ten thousand
// sequences deep runs it off the end of the thread's stack; a file that ends
// early or has a length pointing past its container is also found here.
//
// The walk takes a DICOM file with preamble and meta header in Explicit VR
// Little Endian, Implicit VR Little Endian, Explicit VR Big Endian or an
// encapsulated (compressed) transfer syntax. It refuses deflated files (it
// cannot see into them), unknown VRs, undefined lengths outside sequences
// and pixel data, and anything that is not an item inside a sequence. It
// counts each sequence, and each UN value of undefined length (which DCMTK
// reads as a sequence), as one level. Any thread.
#pragma once

#include <cstdint>
#include <span>

#include "archive_io/status.h"

namespace archive {

// Sequences within sequences: DX images use two or three; a few dozen is
// far below what DCMTK's recursion can take on a thread's stack.
inline constexpr int kDeepestNesting = 32;

Status checkDicomStructure(std::span<const std::uint8_t> file,
                           int deepestNesting = kDeepestNesting);

} // namespace archive
