/*
 * Builds the ordered list of QA captures from the plan settings, words the generator setting for
 * each step, and parses the typed dose series. The figures rely on capturePlan's order: dose
 * series flats, noise flats, two dark frames, then the edges in each orientation.
 */
#include "quality_window/capture_plan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace quality {

std::vector<CaptureStep> capturePlan(const PlanSettings& settings)
{
    std::vector<CaptureStep> steps;
    for (double kerma : settings.stpKermaUGy)
        steps.push_back({CaptureKind::Flat, kerma, true});
    for (int i = 0; i < settings.flatFrames; ++i)
        steps.push_back({CaptureKind::Flat, settings.noiseKermaUGy, false});
    // Straight after a flat, so that what the first still holds of it shows
    // above the second, which also keeps the edges free of it.
    steps.push_back({CaptureKind::Dark, 0, false});
    steps.push_back({CaptureKind::Dark, 0, false});
    for (CaptureKind edge : {CaptureKind::EdgeVertical, CaptureKind::EdgeHorizontal})
        for (int i = 0; i < settings.edgeFrames; ++i)
            steps.push_back({edge, settings.noiseKermaUGy, false});
    // With the defaults the plan has 4 STP flats, 4 noise flats, 2 dark frames and 2 edges for
    // each orientation, 14 steps in all.
    return steps;
}

std::string stepInstruction(const CaptureStep& step)
{
    char kerma[48];
    // %g drops trailing zeros: 2.5 gives "2.5 µGy at the detector" and 100 gives "100 µGy at the
    // detector".
    std::snprintf(kerma, sizeof kerma, "%g \u00b5Gy at the detector", step.kermaUGy);
    switch (step.kind) {
    case CaptureKind::Flat:
        return std::string("Empty beam, ") + kerma;
    case CaptureKind::Dark:
        return "No exposure (dark frame)";
    case CaptureKind::EdgeVertical:
        return std::string("Edge running down the columns (vertical), ") + kerma;
    case CaptureKind::EdgeHorizontal:
        return std::string("Edge running along the rows (horizontal), ") + kerma;
    }
    // Reached only for a value outside the enumerators, which gets an empty instruction.
    return {};
}

std::optional<std::vector<double>> parseKermaList(std::string_view text)
{
    std::vector<double> values;
    std::size_t at = 0;
    while (at < text.size()) {
        // A run of commas and blanks counts as one separator. So "4, 1,2 2" yields 1, 2, 4 after
        // sorting and dropping the repeat.
        if (text[at] == ',' || text[at] == ' ') {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && text[end] != ',' && text[end] != ' ')
            ++end;
        double value = 0;
        const auto [stop, error] =
            std::from_chars(text.data() + at, text.data() + end, value, std::chars_format::fixed);
        if (error != std::errc() || stop != text.data() + end || !std::isfinite(value) || value <= 0
            || value > kMaxPlanKermaUGy)
            return std::nullopt;
        values.push_back(value);
        at = end;
    }
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    // This also fails for empty text, and for one value repeated, as in "2,2".
    if (values.size() < 2)
        return std::nullopt;
    return values;
}

} // namespace quality
