// The viewer's window/level: which frame values span black to white. It is
// kept as the centre and width the operator types and drags, and turned into
// the kernel's grey window (kernels/windowed_view.h) for drawing:
//   lowest = centre - floor(width / 2), highest = lowest + width - 1;
// values up to lowest are black, values from highest on white (width 1 is a
// threshold: centre and below black, above it white), nothing wraps round.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "kernels/windowed_view.h"

struct WindowLevel {
    static constexpr int kMinCentre = 0;
    static constexpr int kMaxCentre = 65535;
    static constexpr int kMinWidth = 1;
    static constexpr int kMaxWidth = 65536;

    int centre = 32768;
    int width = 65536;
    bool invert = false;

    int lowest() const { return centre - width / 2; }
    int highest() const { return lowest() + width - 1; }
    kernels::GreyWindow greyWindow() const { return {lowest(), width, invert}; }

    // The same window with centre and width brought into their ranges.
    WindowLevel clamped() const;
    // The window from `lowest` to `highest` (inclusive; a reversed pair is swapped).
    static WindowLevel spanning(int lowest, int highest, bool invert = false);
    // A drag of the right mouse button by (dx, dy) screen pixels from `start`:
    // right widens, left narrows; up lowers the centre (a brighter picture),
    // down raises it. The step grows with the width, so a narrow window can be
    // set value by value and a wide one crossed in one sweep.
    static WindowLevel dragged(const WindowLevel& start, int dx, int dy);

    bool operator==(const WindowLevel&) const = default;
};

// The window from the histogram of the frame (kernels/histogram.h): from its
// 0.5 % to its 99.5 % point, so a few dead or saturated pixels do not decide
// it. A frame of one value gets a window of 256 centred on it (mid grey).
WindowLevel automaticWindow(const uint32_t* counts, bool invert);

// The fixed windows the operator can pick, in the order shown.
struct WindowPreset {
    QString name;
    WindowLevel window;
};
const std::vector<WindowPreset>& windowPresets();
