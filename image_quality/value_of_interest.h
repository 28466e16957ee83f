// value_of_interest.h - the value of a clinical frame that its exposure index
// stands for: the relevant part of the exposure region, without the areas
// the collimator blocked and those the beam reached unattenuated.
//
// The rule, on the exposure region (frame_view.h, the central third), with
// P the region's 99th percentile (the direct beam, or the flat field of an
// empty-beam frame):
//   - below kCollimatedShare x P: the collimator's shadow, left out;
//   - at or above kDirectBeamShare x P: the direct beam, left out;
//   - the median of what is left is the value of interest when it is at
//     least kAnatomyShare of the region; otherwise there is no anatomy (an
//     empty-beam frame) and it is the median of the region without the
//     collimator's shadow.
// An empty-beam frame therefore gives the median of the central region.
#pragma once

#include "frame_view.h"

#include <cstdint>

namespace image_quality {

inline constexpr double kCollimatedShare = 0.10;
inline constexpr double kDirectBeamShare = 0.90;
inline constexpr double kAnatomyShare = 0.10;

// One pass over the region's pixels, then over a 65,536-bin histogram.
std::uint16_t valueOfInterest(const FrameView& frame);

} // namespace image_quality
