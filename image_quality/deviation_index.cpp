// deviation_index.cpp - DI and its band.
#include "deviation_index.h"

#include <cmath>

namespace image_quality {

std::optional<double> deviationIndex(double exposureIndex, double targetExposureIndex)
{
    // A log of a zero or negative ratio has no value, hence nothing. For example, EI 400 against a
    // target of 200 gives 10·log10(2) ≈ 3.01.
    if (!std::isfinite(exposureIndex) || !std::isfinite(targetExposureIndex) || exposureIndex <= 0
        || targetExposureIndex <= 0)
        return std::nullopt;
    return 10.0 * std::log10(exposureIndex / targetExposureIndex);
}

DeviationBand deviationBand(double deviationIndex)
{
    const double size = std::fabs(deviationIndex);
    // The limits are inclusive: 1.0 is Within, 3.0 is Check and 3.01 is Outside. A NaN fails both
    // tests and lands in Outside.
    if (size <= 1.0)
        return DeviationBand::Within;
    if (size <= 3.0)
        return DeviationBand::Check;
    return DeviationBand::Outside;
}

} // namespace image_quality
