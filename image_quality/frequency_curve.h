// frequency_curve.h - a figure against spatial frequency (MTF, NNPS, DQE) and
// its two-column CSV file ("frequency_mm,<name>").
#pragma once

#include "outcome.h"

#include <string>
#include <string_view>
#include <vector>

namespace image_quality {

struct FrequencyCurve {
    std::vector<double> frequencyPerMm; // rising, cycles per mm
    std::vector<double> value;          // one per frequency
};

// Linear interpolation between the curve's points; nothing outside them.
std::optional<double> valueAt(const FrequencyCurve& curve, double frequencyPerMm);

// "frequency_mm,<column>" and one line per point.
std::string curveCsv(const FrequencyCurve& curve, const std::string& column);
// Reads the frequency_mm column and the named one (other columns are
// skipped); the frequencies must rise.
Outcome<FrequencyCurve> parseCurveCsv(std::string_view text, std::string_view column);

} // namespace image_quality
