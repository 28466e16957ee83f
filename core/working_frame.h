// What the frame pipeline last did with the Acquisition page's working frame:
// whether it is a whole frame, whether the corrections ran, the rotation it
// got and the raw file it was written to. Whoever takes the frame out of the
// console (export, the archive) reads it to describe the pixels truly.
// GUI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/exposure_reading.h"

struct WorkingFrameRecord {
    // A whole frame arrived; false for the empty buffer and while a frame
    // is still arriving band by band.
    bool complete = false;
    // The corrections ran (ending with the doubling into 15 bits); false for
    // a frame kept as the detector sent it (captures, test patterns, a frame
    // stopped by missing calibration data).
    bool corrected = false;
    // Clockwise rotation applied to the frame: 0, 90, 180 or 270.
    int rotationDegrees = 0;
    // The raw output file written from the frame, as the console's path text
    // ("C:\out\image.raw"); empty when none was written.
    std::string rawFilePath;
    // When the whole frame arrived; the epoch when no frame did.
    std::chrono::system_clock::time_point acquired{};
    // The exposure index of a corrected frame; none without its calibration.
    std::optional<ExposureReading> exposure;
};

// Called once a corrected normal frame's raw file is on disk, with the
// record of the frame as it was written and its pixels as the file holds
// them (row-major, top row first; valid during the call only). The file is
// written off the frame handler, so the working frame may already hold a
// later exposure: read the pixels given, not the working frame. GUI thread.
using CorrectedFrameHandler =
    std::function<void(const WorkingFrameRecord& record, const uint16_t* pixels)>;
