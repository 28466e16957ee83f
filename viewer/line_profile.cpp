// The values along a line drawn over the frame.
#include "viewer/line_profile.h"

#include <algorithm>
#include <cmath>

LineProfile lineProfile(const ViewedFrame& frame, const QLineF& line)
{
    LineProfile profile;
    profile.length = line.length();
    if (!frame.valid())
        return profile;
    const double steps = std::ceil(std::max(std::abs(line.dx()), std::abs(line.dy())));
    // A frame has at most a few thousand pixels a side; a longer "line" is
    // not one drawn on it.
    if (!std::isfinite(steps) || steps > 1e6)
        return profile;
    const int count = int(steps) + 1;
    profile.values.reserve(std::size_t(count));
    for (int k = 0; k < count; ++k) {
        const QPointF at = steps > 0 ? line.pointAt(k / steps) : line.p1();
        const double x = std::floor(at.x()), y = std::floor(at.y());
        if (x >= 0 && y >= 0 && x < frame.width && y < frame.height)
            profile.values.push_back(frame.at(int(x), int(y)));
    }
    return profile;
}
