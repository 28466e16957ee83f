// frame_view.h - a raw frame as the measurements read it, and regions of it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace image_quality {

// Row-major values, top row first, no padding; not owned.
struct FrameView {
    const std::uint16_t* pixels = nullptr;
    int width = 0;
    int height = 0;

    std::uint16_t at(int x, int y) const
    {
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

struct Region {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The centred region of (up to) width x height pixels.
inline Region centredRegion(const FrameView& frame, int width, int height)
{
    const int w = width < frame.width ? width : frame.width;
    const int h = height < frame.height ? height : frame.height;
    return {(frame.width - w) / 2, (frame.height - h) / 2, w, h};
}

// The region whose mean or median stands for a frame's exposure: the centred
// third of each side (1024 x 1024 of the 3072 x 3072 panel, about 142 mm
// square), away from the frame's borders and the beam's edge.
inline Region exposureRegion(const FrameView& frame)
{
    return centredRegion(frame, frame.width / 3, frame.height / 3);
}

} // namespace image_quality
