// "Save BMP": the display image as a 24-bit BMP file, and the name the file
// finally gets. Qt-free.
//
// The file is the 54-byte header (file header and 40-byte information header,
// little-endian: size 28,311,606, pixel data at 54, width 3072, height -3072
// so that the first stored row is the top one, 1 plane, 24 bits, no
// compression, every other field 0) followed by the display image byte for
// byte: 3072 rows of 9,216 bytes, top row first, no row filler (9,216 is a
// multiple of four), no colour table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/frame_geometry.h"
#include "platform/status.h"

namespace calibration {

constexpr std::size_t kBmpHeaderBytes = 54;
constexpr std::size_t kBmpFileBytes = kBmpHeaderBytes + frame::kDisplayBytes; // 28,311,606

std::array<uint8_t, kBmpHeaderBytes> displayBmpHeader();

// The path the file is written to: a chosen path ending in ".bmp" (exactly
// so, letter case included) loses that ending, then ".bmp" is appended:
// "scan" and "scan.bmp" give "scan.bmp", "scan.BMP" gives "scan.BMP.bmp".
std::string bmpFilePath(const std::string& chosenPath);

// Writes the header and the display image (frame::kDisplayBytes) as the whole
// of `hostPath`, durably: the file appears complete or not at all, and an
// existing file stays as it was when the write fails. A failure's message
// names the file.
platform::Status writeDisplayBmp(const std::string& hostPath, const uint8_t* display);

} // namespace calibration
