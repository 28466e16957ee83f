// deviation_index.h - how far an exposure's index lies from its target, as
// the radiographer reads it: DI = 10 log10(EI / EI_T), +1 for about 26 %
// more detector dose than intended, +3 for double.
#pragma once

#include <optional>

namespace image_quality {

// Nothing unless both are finite and above 0.
std::optional<double> deviationIndex(double exposureIndex, double targetExposureIndex);

// The usual colour bands of DI.
enum class DeviationBand {
    Within,  // |DI| <= 1: as intended (green)
    Check,   // 1 < |DI| <= 3: look at the technique (yellow)
    Outside, // |DI| > 3: over- or underexposed (red)
};
DeviationBand deviationBand(double deviationIndex);

} // namespace image_quality
