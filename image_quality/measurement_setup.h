// measurement_setup.h - the panel and beam the image-quality figures assume.
//
// Frequencies are in cycles per mm at the detector surface; every curve is
// reported on one grid (curveFrequencies()) so that MTF, NNPS and DQE files
// line up and can be compared with the virtual detector's truth line by line.
#pragma once

#include <vector>

namespace image_quality {

// 3072 pixels over about 427 mm.
inline constexpr double kPixelPitchMm = 0.139;
inline constexpr double kNyquistPerMm = 0.5 / kPixelPitchMm; // about 3.6 cycles/mm
// Photons per mm² per µGy of air kerma in the RQA5 beam quality, the value the
// DQE standard tabulates for it.
inline constexpr double kRqa5PhotonFluence = 29653.0;
// Spacing of the reported curves.
inline constexpr double kCurveStepPerMm = 0.05;

// 0.05, 0.10, ... up to the Nyquist frequency, in cycles per mm.
std::vector<double> curveFrequencies();

} // namespace image_quality
