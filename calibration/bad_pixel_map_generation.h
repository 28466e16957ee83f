// "BPM Generate" without its page: reads the bright and the dark frame,
// finds the defective pixels (kernels/bad_pixel_detection.h) and writes the
// bad pixel map. The page maps the outcome onto its message box and log line
// (bpmGenerationText). Qt-free; runs on the calling thread and uses both cores
// for the computation.
#pragma once

#include <string>

#include "kernels/bad_pixel_detection.h"

namespace calibration {

enum class BpmOutcome {
    Generated,     // the map was written whole
    BrightMissing, // the bright frame file cannot be opened
    DarkMissing,   // the dark frame file cannot be opened
    WrongSize,     // either file is not exactly one frame (18,874,368 bytes)
    MapNotWritten, // the map could not be written whole; an old map is untouched
};

struct BpmGeneration {
    BpmOutcome outcome = BpmOutcome::Generated;
    std::string reason; // for the engineer: what failed, naming the file; empty on success
};

// Host paths. A file that is missing, unreadable or not a regular file cannot
// be opened, nor can a symbolic link. Each frame is read whole. Nothing is written unless
// both frames were read whole; the map then replaces `mapPath` completely or
// not at all (written beside it under another name, then renamed).
BpmGeneration generateBadPixelMapFile(const std::string& brightPath, const std::string& darkPath,
                                      const std::string& mapPath,
                                      const kernels::BadPixelThresholds& thresholds);

// What the operator is told, in a message box and a log line alike, with the
// paths as the console names them ("C:\DR_DATA\Calibration_data\DARK.raw"):
// "<bright path> Can`t find file.", "<dark path> Can`t find file.",
// "Image's size is wrong!!", "<map path> Can`t write file."; on success the
// log line "BPM Generated!!" (and no message box).
std::string bpmGenerationText(BpmOutcome outcome, const std::string& brightPath,
                              const std::string& darkPath, const std::string& mapPath);

} // namespace calibration
