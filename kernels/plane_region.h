// A rectangle of pixels in a plane (a frame, or a small test plane): columns
// x .. x + width - 1 of rows y .. y + height - 1.
#pragma once

#include <algorithm>
#include <cstddef>

namespace kernels {

struct PlaneRegion {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    std::size_t pixels() const
    {
        return width > 0 && height > 0 ? std::size_t(width) * std::size_t(height) : 0;
    }
    // The part of the region inside a plane of that size (empty when none is).
    PlaneRegion clippedTo(int planeWidth, int planeHeight) const
    {
        const int left = std::max(x, 0), top = std::max(y, 0);
        const int right = int(std::min<long long>((long long)x + std::max(width, 0), planeWidth));
        const int bottom =
            int(std::min<long long>((long long)y + std::max(height, 0), planeHeight));
        if (right <= left || bottom <= top)
            return {};
        return {left, top, right - left, bottom - top};
    }
};

} // namespace kernels
