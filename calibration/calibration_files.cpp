#include "calibration/calibration_files.h"

#include <cstdio>

#include "platform/paths.h"
#include "platform/regular_file.h"

std::string calibration::ReadCorrectionFolder()
{
    // No folder path is anywhere near this long; a longer file names nothing
    // the lookups could find, and reading it whole every frame would cost.
    constexpr size_t kMaxBytes = 64 * 1024;
    const files::RegularFileRead file = files::readRegularFile(
        paths::findExisting(kCorrectionSourcePath).string(), kMaxBytes, files::Symlinks::Refuse);
    if (!file.ok) {
        if (!file.missing)
            std::fprintf(stderr, "correction folder: %s\n", file.error.c_str());
        return {};
    }
    const size_t nul = file.content.find('\0');
    return nul == std::string::npos ? file.content : file.content.substr(0, nul);
}
