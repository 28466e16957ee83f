// What a corrected frame should look like, from the virtual detector's model:
// the pixels that respond to light, the correction's scale, and the noise a
// gain and offset correction leaves in an exposure, so that tests can compare
// the console's corrected frames with a prediction rather than a loose bound.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "frame_synthesis.h"

namespace flat_field {

struct Spread {
    double mean = 0;
    double rms = 0; // about 0
    double sd = 0;  // about the mean
};

template <class Value>
Spread spreadOf(const std::vector<bool>& use, Value value)
{
    double sum = 0, squares = 0;
    size_t count = 0;
    for (size_t i = 0; i < use.size(); ++i) {
        if (!use[i])
            continue;
        const double v = value(i);
        sum += v;
        squares += v * v;
        ++count;
    }
    Spread s;
    s.mean = sum / double(count);
    s.rms = std::sqrt(squares / double(count));
    s.sd = std::sqrt(std::max(0.0, squares / double(count) - s.mean * s.mean));
    return s;
}

// The pixels the detector model gives a response: not dead, not hot.
inline std::vector<bool> respondingPixels(const vd::FrameSynthesizer& model)
{
    std::vector<bool> live(vd::kFramePixels);
    for (size_t i = 0; i < live.size(); ++i)
        live[i] = model.gainMap()[i] >= 0.1f;
    for (const vd::PixelPosition& p : model.defects().hotPixels)
        live[size_t(p.y) * vd::kFrameWidth + size_t(p.x)] = false;
    return live;
}

// The library's scale M: the mean of bright - dark over the whole frame.
inline double correctionScale(const std::vector<uint16_t>& bright, const std::vector<uint16_t>& dark)
{
    double difference = 0;
    for (size_t i = 0; i < bright.size(); ++i)
        difference += double(bright[i]) - double(dark[i]);
    return difference / double(bright.size());
}

// The variance of corrected pixel i of an exposure whose open-beam signal is
// `signal`, corrected with a bright frame of the same signal and scale `m`,
// seen through `transmission`.
//
// A pixel of gain g with open-beam signal s = g S reads raw = o + T s + n_r,
// bright = o + s + n_b, dark = o + n_d, each n with variance
// read^2 + signal / photonsPerAdu + 1/12 (the rounding), plus the frame's row
// noise. The correction gives
//   c = M (raw - dark) / (bright - dark) ~ M T (1 + n_r / (T s) - n_b / s)
// to first order: the dark frame's noise cancels, and what is left is
// var c = M^2 (var n_r + T^2 var n_b) / s^2, plus 1/12 for the result's
// rounding. (The row noise pass takes most of the row part off; counting it
// whole errs by 0.3 %.) The doubling multiplies the variance by 4. Whatever
// gain, offset or vignetting the correction left behind would add to it.
inline double correctedVariance(const vd::FrameSynthesizer& model, size_t i, double signal,
                                double m, double transmission)
{
    const vd::NoiseParameters noise = vd::FrameSynthesizer::noise();
    const double s = double(model.gainMap()[i]) * signal;
    const double read = noise.readNoiseSigma * noise.readNoiseSigma;
    const double raw = read + transmission * s / noise.photonsPerAdu + 1.0 / 12;
    const double bright = read + s / noise.photonsPerAdu + 1.0 / 12;
    const double rows = noise.rowNoiseSigma * noise.rowNoiseSigma;
    return 4
        * (m * m * (raw + rows + transmission * transmission * (bright + rows)) / (s * s)
           + 1.0 / 12);
}

} // namespace flat_field
