// The viewer's window/level: ranges, drag, the automatic window and presets.
#include "viewer/window_level.h"

#include <algorithm>
#include <cmath>

#include "kernels/histogram.h"

WindowLevel WindowLevel::clamped() const
{
    return {std::clamp(centre, kMinCentre, kMaxCentre), std::clamp(width, kMinWidth, kMaxWidth),
            invert};
}

WindowLevel WindowLevel::spanning(int lowest, int highest, bool invert)
{
    if (highest < lowest)
        std::swap(lowest, highest);
    const int width = highest - lowest + 1;
    return WindowLevel{lowest + width / 2, width, invert}.clamped();
}

WindowLevel WindowLevel::dragged(const WindowLevel& start, int dx, int dy)
{
    // One screen pixel moves about 1/200 of the width, never less than one value.
    const double step = std::max(1.0, start.width / 200.0);
    const auto moved = [step](int from, int pixels) {
        return int(std::lround(std::clamp(from + pixels * step, -1e6, 1e6)));
    };
    return WindowLevel{moved(start.centre, dy), moved(start.width, dx), start.invert}.clamped();
}

WindowLevel automaticWindow(const uint32_t* counts, bool invert)
{
    const int low = kernels::percentileValue(counts, 5000);
    const int high = kernels::percentileValue(counts, 995000);
    if (high <= low)
        return WindowLevel{low, 256, invert};
    return WindowLevel::spanning(low, high, invert);
}

const std::vector<WindowPreset>& windowPresets()
{
    // The detector delivers 14 bits; the corrected frame fills 15 (display
    // shift 7 shows it whole); a file may hold any 16-bit value.
    static const std::vector<WindowPreset> presets = {
        {QStringLiteral("Raw frame (0 - 16383)"), WindowLevel::spanning(0, 16383)},
        {QStringLiteral("Corrected frame (0 - 32767)"), WindowLevel::spanning(0, 32767)},
        {QStringLiteral("Full range (0 - 65535)"), WindowLevel::spanning(0, 65535)},
        {QStringLiteral("Dark frame (0 - 2047)"), WindowLevel::spanning(0, 2047)},
    };
    return presets;
}
