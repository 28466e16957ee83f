// physical_panel.h - the virtual panel in physical units, and its exact truth.
//
// With the physical model selected (PanelModel::Physical) a frame is made as
// a flat-panel detector with a CsI scintillator makes it, in these steps:
//
//   1. Exposure: the detector air kerma K of the frame, in µGy, is the
//      generator's setting (the dose rate mapped: K = doseRate * EXPPER /
//      kConversionGain, so the panel model's 8000 ADU are 8 µGy). The beam
//      is RQA5, with kRqa5PhotonFluence photons per mm² per µGy, over pixels
//      of kPixelPitchMm.
//   2. Absorption: each pixel absorbs on average N = kQuantumEfficiency * q *
//      pitch² * K * T quanta (T the scene's transmission), with Poisson
//      (here normal) noise of variance N; each quantum gives the same light,
//      so g = kConversionGain / (kQuantumEfficiency * q * pitch²) ADU.
//   3. Scintillator blur: the light spreads over neighbouring pixels by a
//      separable Gaussian of kBlurSigmaPixels (taps out to kBlurRadius),
//      normalized to 1. It acts on the signal and on its quantum noise alike,
//      so the noise is correlated and its spectrum has the blur's shape.
//   4. Lag (optional): the frame also holds lagFraction of the previous
//      frame's mean signal (its noise left out).
//   5. Read-out: additive electronic noise of kElectronicNoiseAdu per pixel,
//      the uniform offset kNominalOffset, rounding to whole ADU, and the
//      14-bit clamp.
//
// No offset or gain map, no row noise and no defects: the physical model is
// the panel as the corrections leave it, so its frames need no dark or flat
// reference, and the truth below is the truth of the frames as they are.
//
// The truth, exactly, with a the pixel pitch, h the blur taps and
// H(f) = sum of h[n] cos(2 pi f n a):
//   MTF(f)  = |H(f)| * |sinc(pi a f)|   (the presampling MTF: the blur and the
//                                        pixel's square aperture)
//   NNPS(f) = a² (g² N H(f)² + kElectronicNoiseAdu² + 1/12) / S²
//             along a frequency axis, for an empty beam of kerma K, with
//             N = kQuantumEfficiency q a² K, S = kConversionGain K, and 1/12
//             the rounding's noise
//   DQE(f)  = MTF(f)² / (q K NNPS(f))
// The MTF and NNPS are those of the linearised frames (the offset removed).
#ifndef VD_PHYSICAL_PANEL_H
#define VD_PHYSICAL_PANEL_H

#include "image_quality/measurement_setup.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vd {

inline constexpr double kPixelPitchMm = image_quality::kPixelPitchMm;           // 0.139 mm
inline constexpr double kRqa5PhotonFluence = image_quality::kRqa5PhotonFluence; // per mm² per µGy
inline constexpr double kConversionGain = 1000.0;  // ADU per µGy above the offset
inline constexpr double kQuantumEfficiency = 0.7;  // share of the incident photons absorbed
inline constexpr double kBlurSigmaPixels = 0.7;    // the scintillator's Gaussian, 0.097 mm
inline constexpr int kBlurRadius = 4;              // taps -4..4
inline constexpr double kElectronicNoiseAdu = 4.0; // per pixel, white

// The detector air kerma of a frame, in µGy: the dose rate (ADU per ms at
// unit gain) over the exposure period, through the conversion gain; 0 for a
// period of 0 or less.
double kermaForExposure(std::int32_t exposurePeriodMs, double doseRate);
// The dose rate that gives kermaUGy over a period above 0.
double doseRateForKerma(double kermaUGy, std::int32_t exposurePeriodMs);

// The blur's taps h[-kBlurRadius..kBlurRadius], summing to 1.
std::array<double, 2 * kBlurRadius + 1> blurTaps();
// Absorbed quanta per pixel and µGy.
double quantaPerPixelPerUGy();

// The model's truth at one frequency, in cycles per mm.
double truthMtf(double frequencyPerMm);
double truthNnps(double frequencyPerMm, double kermaUGy); // mm², kerma above 0
double truthDqe(double frequencyPerMm, double kermaUGy);

struct PanelTruth {
    std::vector<double> frequencyPerMm; // image_quality::curveFrequencies()
    std::vector<double> mtf;
    std::vector<double> nnpsMm2;
    std::vector<double> dqe;
};
// The three curves at kermaUGy (above 0) on the reported frequencies.
PanelTruth physicalPanelTruth(double kermaUGy);

} // namespace vd

#endif
