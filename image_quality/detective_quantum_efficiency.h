// detective_quantum_efficiency.h - DQE from the measured MTF and NNPS.
//
//   DQE(f) = MTF(f)² / (q · NNPS(f)),   q = kRqa5PhotonFluence · kerma
//
// with q the photon fluence per mm² of the exposure the NNPS was measured at,
// so DQE is the fraction of the incident quanta the panel makes use of at
// each frequency.
#pragma once

#include "frequency_curve.h"
#include "outcome.h"

namespace image_quality {

// The photons per mm² of an RQA5 exposure of kermaUGy µGy.
double photonFluence(double kermaUGy);

// On the NNPS curve's frequencies, the MTF interpolated linearly onto them.
// Fails with a reason when the kerma is not above zero, an NNPS value is not
// above zero, or the MTF does not cover the NNPS's frequencies.
Outcome<FrequencyCurve> detectiveQuantumEfficiency(const FrequencyCurve& mtf,
                                                   const FrequencyCurve& nnps, double kermaUGy);

} // namespace image_quality
