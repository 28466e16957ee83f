// measurement_setup.cpp - the frequency grid of every reported curve.
#include "measurement_setup.h"

namespace image_quality {

std::vector<double> curveFrequencies()
{
    std::vector<double> frequencies;
    // Counted in steps, not summed, so the values print as 0.05, 0.1, ... exactly.
    for (int k = 1; k * kCurveStepPerMm <= kNyquistPerMm; ++k)
        frequencies.push_back(k * kCurveStepPerMm);
    return frequencies;
}

} // namespace image_quality
