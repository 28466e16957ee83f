// Writing a whole file so that it is either complete on disk or not there.
//
// Every file the archive library writes goes through here, onto the
// platform's durable write (platform/durable_file.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "archive_io/status.h"

namespace archive {

// Writes `bytes` to a new temporary file in the folder of `path`, flushes it to
// the disk, renames it to `path` (replacing an older file of that name) and
// flushes the folder, so that after a crash or power loss `path` holds either
// the old content or all of the new. The file is 0600, whatever the umask:
// what this library writes holds patient data. On failure nothing is left behind (the
// older file is kept) and the message names `path` and the reason.
// Temporary names are hidden: "." + the file name + "." + a random suffix.
// Thread-safe.
Status writeFileDurably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Runs `encode` into a fresh buffer and writes that durably to `path`; a
// failure to encode is reported, like any other, as a failure to write `path`.
Status writeEncodedFile(const std::filesystem::path& path,
                        const std::function<Status(std::vector<std::uint8_t>&)>& encode);

} // namespace archive
