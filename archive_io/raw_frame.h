// Raw frame files as the console writes them: one 3072 x 3072 frame of
// unsigned 16-bit little-endian values, row-major, no header, 18,874,368 bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "archive_io/status.h"

namespace archive {

// Reads the frame into `pixels` (host order). A missing, unreadable, special or
// wrongly sized file is an error naming it; `pixels` is then unspecified.
Status readRawFrame(const std::filesystem::path& path, std::vector<std::uint16_t>& pixels);

} // namespace archive
