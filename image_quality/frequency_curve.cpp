// frequency_curve.cpp - interpolating a curve, and its CSV file.
#include "frequency_curve.h"

#include "csv_table.h"

#include <algorithm>

namespace image_quality {

// Returns nothing for an empty curve or a frequency outside the first and last points, so callers
// never get an extrapolated value.
std::optional<double> valueAt(const FrequencyCurve& curve, double frequencyPerMm)
{
    const auto& f = curve.frequencyPerMm;
    if (f.empty() || frequencyPerMm < f.front() || frequencyPerMm > f.back())
        return std::nullopt;
    // The range check above means lower_bound always lands on a real point, and when it lands on
    // index 0 the frequency equals the first point, so the exact-match branch returns before upper
    // - 1 could be read.
    const std::size_t upper =
        std::size_t(std::lower_bound(f.begin(), f.end(), frequencyPerMm) - f.begin());
    if (f[upper] == frequencyPerMm)
        return curve.value[upper];
    // Interpolates between the two points around the frequency; with 0.1 at 0.9 and 0.2 at 0.7, a
    // query at 0.15 gives t = 0.5 and 0.8.
    const double t = (frequencyPerMm - f[upper - 1]) / (f[upper] - f[upper - 1]);
    return curve.value[upper - 1] + t * (curve.value[upper] - curve.value[upper - 1]);
}

std::string curveCsv(const FrequencyCurve& curve, const std::string& column)
{
    // Each row pairs frequencyPerMm[i] with value[i], so value must be at least as long as the
    // frequency list.
    CsvTable table{{"frequency_mm", column}, {}};
    for (std::size_t i = 0; i < curve.frequencyPerMm.size(); ++i)
        table.rows.push_back({curve.frequencyPerMm[i], curve.value[i]});
    return formatCsvTable(table);
}

Outcome<FrequencyCurve> parseCurveCsv(std::string_view text, std::string_view column)
{
    using Result = Outcome<FrequencyCurve>;
    auto table = parseCsvTable(text);
    if (!table.ok())
        return Result::failure(table.error());
    const int f = columnIndex(table.value(), "frequency_mm");
    const int v = columnIndex(table.value(), column);
    if (f < 0 || v < 0)
        return Result::failure("no frequency_mm and " + std::string(column) + " columns");
    FrequencyCurve curve;
    for (const auto& row : table.value().rows) {
        // A repeated frequency fails as well as a falling one, which keeps valueAt from ever
        // dividing by a zero gap between neighbouring points.
        if (!curve.frequencyPerMm.empty() && row[std::size_t(f)] <= curve.frequencyPerMm.back())
            return Result::failure("the frequencies do not rise");
        curve.frequencyPerMm.push_back(row[std::size_t(f)]);
        curve.value.push_back(row[std::size_t(v)]);
    }
    return curve;
}

} // namespace image_quality
