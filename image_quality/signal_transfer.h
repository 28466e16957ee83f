// signal_transfer.h - the signal transfer property (STP): the panel's mean
// value against the detector air kerma, and the straight line through it.
//
// The fit is the calibration that turns a value into air kerma: the exposure
// index reads a frame's value of interest through it, and the NNPS and MTF
// linearise their frames with it. Its CSV file ("kerma_ugy,mean_adu", one
// line per flat exposure) is written by "vela-frame qa stp" and may equally be
// typed in from the exposures a physicist measured on a real panel; the line
// is fitted again whenever the file is read, so the points are the data.
#pragma once

#include "frame_view.h"
#include "outcome.h"

#include <string>
#include <string_view>
#include <vector>

namespace image_quality {

struct StpPoint {
    double kermaUGy = 0; // detector air kerma of the flat exposure
    double meanAdu = 0;  // mean value of its exposure region
};

struct SignalTransfer {
    std::vector<StpPoint> points;
    double offsetAdu = 0;     // the fitted value at zero kerma
    double gainAduPerUGy = 0; // the fitted slope, above 0
    double rSquared = 0;      // how straight the points lie (1: exactly)

    // The kerma a value stands for, in µGy.
    double kermaOf(double adu) const { return (adu - offsetAdu) / gainAduPerUGy; }
};

// The mean value of the frame's exposure region (frame_view.h).
double exposureRegionMean(const FrameView& frame);

// Least-squares line through the points; fails with a reason unless there are
// two or more points at different kerma, all finite and at or above zero
// kerma, and the value rises with the kerma.
Outcome<SignalTransfer> fitSignalTransfer(std::vector<StpPoint> points);

// "kerma_ugy,mean_adu" and one line per point.
std::string signalTransferCsv(const SignalTransfer& stp);
// Reads that file and fits it; the reason names the line at fault.
Outcome<SignalTransfer> parseSignalTransferCsv(std::string_view text);

} // namespace image_quality
