// Files on the test's drive C by the console's own path texts
// ("C:\DR_DATA\Calibration_data\DARK.raw"): laid out before a test, read
// back after it. Drive C must already point at the test's folder.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/frame_geometry.h"
#include "platform/paths.h"

namespace drive_files {

inline void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(paths::toHostPath(path), std::ios::binary) << text;
}

// The whole file; empty when it cannot be read.
inline std::string readText(const std::string& path)
{
    std::ifstream in(paths::findExisting(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeValues(const std::string& path, const std::vector<uint16_t>& values)
{
    std::ofstream(paths::toHostPath(path), std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * 2));
}

// The 16-bit values of a frame file, and one more when the file is longer
// than a frame, so that a longer file shows.
inline std::vector<uint16_t> readFrame(const std::string& path)
{
    std::vector<uint16_t> values(frame::kBytes / 2 + 1);
    std::ifstream in(paths::findExisting(path), std::ios::binary);
    in.read(reinterpret_cast<char*>(values.data()), std::streamsize(values.size() * 2));
    values.resize(size_t(in.gcount()) / 2);
    return values;
}

} // namespace drive_files
