// noise_power.cpp - NNPS from overlapping regions of detrended flat frames.
#include "noise_power.h"

#include "fourier_transform.h"
#include "linearised_region.h"
#include "measurement_setup.h"
#include "polynomial_trend.h"

#include <cmath>
#include <complex>
#include <cstdlib>
#include <utility>

namespace image_quality {
namespace {

// Swaps only the pairs above the diagonal, each once; running x over the whole row would swap
// every pair back.
void transposeSquare(std::vector<std::complex<double>>& m, int n)
{
    for (int y = 0; y < n; ++y)
        for (int x = y + 1; x < n; ++x)
            std::swap(m[std::size_t(y) * n + std::size_t(x)],
                      m[std::size_t(x) * n + std::size_t(y)]);
}

// Adds |DFT|² of every region of the plane (side x side) to power.
int addRegionPower(const std::vector<float>& plane, int side, const NoisePowerSettings& s,
                   const FourierTransform& dft, std::vector<double>& power)
{
    const int n = s.regionSide;
    std::vector<std::complex<double>> region(std::size_t(n) * std::size_t(n));
    int regions = 0;
    // Steps of half a region give the half overlap; with side 2048 and n 256 the corners run 0,
    // 128, ..., 1792, 15 each way, so 225 regions a frame.
    for (int top = 0; top + n <= side; top += n / 2)
        for (int left = 0; left + n <= side; left += n / 2) {
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    region[std::size_t(y) * n + std::size_t(x)] =
                        plane[std::size_t(top + y) * std::size_t(side) + std::size_t(left + x)];
            // Rows, then columns as rows of the transpose: a column walked
            // in place strides a whole row per value and misses the cache.
            for (int y = 0; y < n; ++y)
                dft.forward(region.data() + std::size_t(y) * n);
            transposeSquare(region, n);
            for (int x = 0; x < n; ++x)
                dft.forward(region.data() + std::size_t(x) * n);
            // The second transpose restores row-major order, index y * n + x, which is the layout
            // nearAxisCurve reads as j * n + i.
            transposeSquare(region, n);
            // Summed unscaled; measureNoisePower divides by the region count and the rest of the
            // normalisation once all frames are in.
            for (std::size_t i = 0; i < region.size(); ++i)
                power[i] += std::norm(region[i]);
            ++regions;
        }
    return regions;
}

// The 1-D curve from the 2-D spectrum: values near either axis, by radial frequency.
FrequencyCurve nearAxisCurve(const std::vector<double>& nnps2d, const NoisePowerSettings& s)
{
    const int n = s.regionSide;
    // With n 256 and a 0.139 mm pitch one index is 1 / 35.584, about 0.0281 cycles/mm.
    const double unit = 1.0 / (n * s.pixelPitchMm); // cycles/mm of one DFT index
    FrequencyCurve curve;
    curve.frequencyPerMm = curveFrequencies();
    std::vector<double> sum(curve.frequencyPerMm.size(), 0.0);
    std::vector<int> count(sum.size(), 0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Indices from n/2 up stand for negative frequencies, so u and v run from -n/2 to n/2
            // - 1 around zero.
            const int u = i < n / 2 ? i : i - n, v = j < n / 2 ? j : j - n;
            // nearU takes points within axisLines of the u axis but not on it (v = 0), and nearV
            // likewise, so both axes and the origin are left out.
            const bool nearU = std::abs(v) >= 1 && std::abs(v) <= s.axisLines;
            const bool nearV = std::abs(u) >= 1 && std::abs(u) <= s.axisLines;
            if (!nearU && !nearV)
                continue;
            const double f = std::sqrt(double(u * u + v * v)) * unit;
            // Bin k collects frequencies that round to the (k + 1)th reported step: f = 0.12 gives
            // lround(2.4) = 2, bin 1, the 0.10 point; below 0.025 gives -1 and is dropped.
            const long bin = std::lround(f / kCurveStepPerMm) - 1;
            if (bin < 0 || bin >= long(sum.size()))
                continue;
            sum[std::size_t(bin)] += nnps2d[std::size_t(j) * n + std::size_t(i)];
            ++count[std::size_t(bin)];
        }
    for (std::size_t k = 0; k < sum.size(); ++k)
        curve.value.push_back(count[k] ? sum[k] / count[k] : 0.0);
    return curve;
}

} // namespace

Outcome<NoisePower> measureNoisePower(const std::vector<FrameView>& flats,
                                      const SignalTransfer* stp, const NoisePowerSettings& settings)
{
    using Result = Outcome<NoisePower>;
    const int side = settings.analysisSide;
    if (auto problem = analysisAreaProblem(flats, side, "NNPS", "flat"))
        return Result::failure(*problem);
    const Region area = centredRegion(flats[0], side, side);
    // regionSide must be a power of two, 2 or more, as the transform requires.
    const FourierTransform dft(settings.regionSide);
    std::vector<double> power(std::size_t(settings.regionSide) * std::size_t(settings.regionSide),
                              0.0);
    NoisePower result;
    double signal = 0;
    for (const FrameView& flat : flats) {
        // Each frame is linearised and detrended on its own, so the trend removed is that frame's
        // own.
        std::vector<float> plane = linearisedRegion({flat}, area, stp);
        // The value returned is the plane's mean before the trend is taken out, so signal sums the
        // frames' mean linearised levels.
        signal += removeQuadraticTrend(plane, side, side);
        result.regions += addRegionPower(plane, side, settings, dft, power);
    }
    result.meanSignal = signal / double(flats.size());
    // Checked before the mean is squared into the divisor; a NaN mean fails here too.
    if (!(result.meanSignal > 0))
        return Result::failure("the flat frames' mean signal is not above zero (dark frames, or "
                               "frames with an offset and no STP to remove it)");
    const double n2 = double(settings.regionSide) * settings.regionSide;
    // Pitch² over the region's n² pixels turns |DFT|² into NPS, over the region count averages it,
    // and over the mean² normalises it; with 0.139 mm that is 0.019321 mm² / (65536 · regions ·
    // mean²).
    const double scale = settings.pixelPitchMm * settings.pixelPitchMm
        / (n2 * result.regions * result.meanSignal * result.meanSignal);
    for (double& p : power)
        p *= scale;
    result.nnps = nearAxisCurve(power, settings);
    return result;
}

} // namespace image_quality
