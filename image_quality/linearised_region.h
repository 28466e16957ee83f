// linearised_region.h - a region of raw frames as the figures compute with it.
#pragma once

#include "frame_view.h"
#include "signal_transfer.h"

#include <optional>
#include <string>
#include <vector>

namespace image_quality {

// The region's values row by row, through the STP (so in µGy of air kerma)
// when one is given, else as they are, averaged over the frames (all of one
// size, at least one).
std::vector<float> linearisedRegion(const std::vector<FrameView>& frames, const Region& region,
                                    const SignalTransfer* stp);

// Why the frames cannot give a figure from their centred side x side area:
// none given, sizes that differ, or frames smaller than the area; nothing
// when they can. figure and kind name them ("NNPS", "flat").
std::optional<std::string> analysisAreaProblem(const std::vector<FrameView>& frames, int side,
                                               const std::string& figure, const std::string& kind);

} // namespace image_quality
