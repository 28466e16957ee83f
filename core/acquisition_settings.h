// What the Acquisition page's controls say about the next complete frame,
// read at one moment: the corrections, "G-Filter", the image mode and the
// rotation, the raw output file, and whether frames are shown only whole.
// The frame pipeline takes this snapshot, never the controls themselves.
#pragma once

#include <string>

#include "correction/correct_frame.h"

struct AcquisitionSettings {
    correction::CorrectionSettings corrections;
    // The output folder (ending with its separator) and the file name, as
    // the console's path text or a host path the folder picker gave.
    std::string outputPath;
    bool fullLoadImage = true; // "Full load image": no band by band display
};
