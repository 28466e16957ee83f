// The correction chain of a normal acquisition, in one place: gain and offset,
// the bad pixel map, the G-Filter (3 x 3 median), row noise, the doubling into
// 15 bits, the sigma filter, then the rotation. The console's frame pipeline,
// vela-frame and the benchmarks all run it, so a frame corrected by any of
// them is the same bit for bit.
//
// Works in place on one frame of 3072 x 3072 16-bit values (the first
// 18,874,368 bytes of the buffer); the references are read, never copied.
// Qt-free; any thread, one frame per call.
#pragma once

#include <cstdint>
#include <string>

#include "correction/image_library.h"

namespace correction {

// What the operator chose, taken from the controls at one moment.
struct CorrectionSettings {
    bool gain = true;
    bool offset = true;
    bool badPixelMap = true;
    bool medianFilter = false; // "G-Filter"
    // Image mode "Normal": the corrections run. Otherwise (a test pattern)
    // the frame is only rotated.
    bool corrections = true;
    int rotation = 0; // clockwise quarter turns, 0..3; any other leaves the frame as it is
};

// The calibration data a frame is corrected with. A frame the kind does not
// need may be null (bright for offset only, dark for gain only).
struct CalibrationReferences {
    const uint8_t* bright = nullptr;
    const uint8_t* dark = nullptr;
    // Host path of the bad pixel map handed to Implement_BPM; empty: none.
    std::string badPixelMap;
};

// What the chain did to the frame.
struct CorrectionRecord {
    bool corrected = false; // the chain ran, ending with the doubling into 15 bits
    int gainOffsetKind = 0; // 0 none, 1 gain, 2 offset, 3 both
    bool badPixels = false; // Implement_BPM was called with a map
    bool medianFiltered = false;
    int rotation = 0; // quarter turns asked of MY_Rotate

    bool operator==(const CorrectionRecord&) const = default;
};

// Row noise is measured against this many rows above and below.
inline constexpr int kRowNoiseReach = 2;

// GainOffsetCorrection's kind: 1 gain only, 2 offset only, 3 both, 0 neither.
int gainOffsetKind(bool gain, bool offset);

// Runs the chain on `frame` through `library` (libzelvar_master's functions
// unless a caller puts others in). The G-Filter is the kernels' 3 x 3 median;
// should its scratch memory be missing, the frame goes on unfiltered, said on
// stderr and in the record.
CorrectionRecord correctFrame(const CorrectionSettings& settings, uint8_t* frame,
                              const CalibrationReferences& references,
                              const ImageLibrary& library = zelvarMasterLibrary());

} // namespace correction
