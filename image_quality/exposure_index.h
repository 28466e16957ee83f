// exposure_index.h - the exposure index (EI) of a frame, as the radiography
// standard for it defines it: 100 times the detector air kerma in µGy (RQA5)
// that the frame's value of interest stands for, through the STP calibration.
//
// For an empty-beam frame (no collimation, no anatomy) the value of interest
// is the median of the exposure region (frame_view.h), the central part of
// the panel. The median, not the mean, so that a few defective pixels do not
// move it.
#pragma once

#include "frame_view.h"
#include "outcome.h"
#include "signal_transfer.h"

#include <cstdint>

namespace image_quality {

// The median value of the frame's exposure region (the lower middle value for
// an even count).
std::uint16_t exposureRegionMedian(const FrameView& frame);

// 100 x the kerma of the median through the STP. Fails with a reason when the
// median lies below the calibration's offset (no exposure).
Outcome<double> exposureIndex(const FrameView& frame, const SignalTransfer& calibration);

} // namespace image_quality
