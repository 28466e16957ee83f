// physical_truth.cpp - MTF, NNPS and DQE of the physical model, from its constants.
#include "physical_panel.h"

#include <cassert>
#include <cmath>

namespace vd {

// A worked example of the formula: 8 ADU/ms over 1000 ms gives 8 * 1000 / 1000 = 8 µGy, matching
// the panel model's 8000 ADU for 8 µGy.
double kermaForExposure(std::int32_t exposurePeriodMs, double doseRate)
{
    return exposurePeriodMs > 0 ? doseRate * exposurePeriodMs / kConversionGain : 0.0;
}

double doseRateForKerma(double kermaUGy, std::int32_t exposurePeriodMs)
{
    assert(exposurePeriodMs > 0);
    // This inverts kermaForExposure for the same period, so 8 µGy over 1000 ms gives back 8
    // ADU/ms.
    return kermaUGy * kConversionGain / exposurePeriodMs;
}

std::array<double, 2 * kBlurRadius + 1> blurTaps()
{
    std::array<double, 2 * kBlurRadius + 1> taps{};
    double sum = 0;
    for (int n = -kBlurRadius; n <= kBlurRadius; ++n) {
        taps[std::size_t(n + kBlurRadius)] =
            std::exp(-0.5 * n * n / (kBlurSigmaPixels * kBlurSigmaPixels));
        sum += taps[std::size_t(n + kBlurRadius)];
    }
    // Dividing by the sum makes H(0) equal 1, so the blur keeps the mean signal and the MTF is 1
    // at zero frequency.
    for (double& t : taps)
        t /= sum;
    return taps;
}

double quantaPerPixelPerUGy()
{
    return kQuantumEfficiency * kRqa5PhotonFluence * kPixelPitchMm * kPixelPitchMm;
}

namespace {

// The blur's transfer H(f): the taps are symmetric, so it is real.
double blurTransfer(double frequencyPerMm)
{
    // The taps are recomputed on every call, so each frequency of a curve builds them again.
    const auto taps = blurTaps();
    double h = 0;
    for (int n = -kBlurRadius; n <= kBlurRadius; ++n)
        h += taps[std::size_t(n + kBlurRadius)]
            * std::cos(2.0 * M_PI * frequencyPerMm * n * kPixelPitchMm);
    return h;
}

} // namespace

double truthMtf(double frequencyPerMm)
{
    const double x = M_PI * kPixelPitchMm * frequencyPerMm;
    // The guard avoids 0/0 at zero frequency, where sin(x)/x tends to 1.
    const double aperture = x == 0 ? 1.0 : std::sin(x) / x;
    return std::abs(blurTransfer(frequencyPerMm) * aperture);
}

double truthNnps(double frequencyPerMm, double kermaUGy)
{
    assert(kermaUGy > 0);
    const double quanta = quantaPerPixelPerUGy() * kermaUGy;
    // Each quantum gives conversion gain over quanta per µGy in ADU, so this times the quanta
    // equals the signal; at f = 0 the first variance term is g² N.
    const double aduPerQuantum = kConversionGain / quantaPerPixelPerUGy();
    const double signal = kConversionGain * kermaUGy;
    const double h = blurTransfer(frequencyPerMm);
    const double variance = aduPerQuantum * aduPerQuantum * quanta * h * h
        + kElectronicNoiseAdu * kElectronicNoiseAdu + 1.0 / 12.0;
    return kPixelPitchMm * kPixelPitchMm * variance / (signal * signal);
}

double truthDqe(double frequencyPerMm, double kermaUGy)
{
    const double mtf = truthMtf(frequencyPerMm);
    return mtf * mtf / (kRqa5PhotonFluence * kermaUGy * truthNnps(frequencyPerMm, kermaUGy));
}

PanelTruth physicalPanelTruth(double kermaUGy)
{
    PanelTruth truth;
    truth.frequencyPerMm = image_quality::curveFrequencies();
    // The three curves are filled in step, so index i of each belongs to frequency i.
    for (double f : truth.frequencyPerMm) {
        truth.mtf.push_back(truthMtf(f));
        truth.nnpsMm2.push_back(truthNnps(f, kermaUGy));
        truth.dqe.push_back(truthDqe(f, kermaUGy));
    }
    return truth;
}

} // namespace vd
