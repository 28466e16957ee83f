// noise_power.h - the normalized noise power spectrum (NNPS) of flat frames.
//
// As the DQE standard computes it: the frames' central analysis area is
// linearised (through the STP, so in µGy), a second-order polynomial fitted
// over it is subtracted (the heel effect and other slow trends are not noise),
// and it is cut into 256 x 256 regions overlapping by half in each direction.
// The squared modulus of each region's 2-D DFT, times the pixel area over the
// region's pixel count, averaged over the regions of every frame, is the NPS;
// divided by the square of the mean linearised signal it is the NNPS in mm².
// The 1-D curve averages the 2-D values on the seven lines each side of both
// frequency axes (the axes themselves, where a residual trend or line noise
// would sit, left out), each at its radial frequency, in bins of
// kCurveStepPerMm centred on the reported frequencies.
//
// A region's periodogram sees the noise's correlation through a triangle of
// its width (no window, as the standard has it), which lifts the NNPS of a
// blurred panel a little towards the Nyquist frequency: for the virtual
// detector's 0.7-pixel blur about 2 % at 3 cycles/mm.
#pragma once

#include "frame_view.h"
#include "frequency_curve.h"
#include "measurement_setup.h"
#include "outcome.h"
#include "signal_transfer.h"

#include <vector>

namespace image_quality {

struct NoisePowerSettings {
    int analysisSide = 2048; // centred square analysed, in pixels (about 285 mm)
    int regionSide = 256;    // a power of two
    int axisLines = 7;       // lines each side of an axis in the 1-D average
    double pixelPitchMm = kPixelPitchMm;
};

struct NoisePower {
    FrequencyCurve nnps;   // mm², on curveFrequencies() up to the Nyquist frequency
    double meanSignal = 0; // linearised (µGy with an STP)
    int regions = 0;       // regions averaged, over all frames
};

// Frames of one size, flat exposures at one kerma; with stp null their values
// are taken as linear and free of offset already. Fails with a reason when
// there is no frame, the frames differ in size or are smaller than the
// analysis area, or the mean signal is not above zero.
Outcome<NoisePower> measureNoisePower(const std::vector<FrameView>& flats,
                                      const SignalTransfer* stp,
                                      const NoisePowerSettings& settings = {});

} // namespace image_quality
