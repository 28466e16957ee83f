// The frame the viewer shows: 16-bit pixels read in place (the console's
// working frame), never written. Whoever provides it keeps the pixels alive
// and unchanged while the viewer reads them on the GUI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

struct ViewedFrame {
    const uint16_t* pixels = nullptr; // row-major, top row first, no padding
    int width = 0;
    int height = 0;

    bool valid() const { return pixels != nullptr && width > 0 && height > 0; }
    uint16_t at(int x, int y) const
    {
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

// Asked afresh whenever the viewer redraws: a frame buffer that is not yet
// allocated gives an invalid frame, which the viewer shows as empty.
using FrameProvider = std::function<ViewedFrame()>;
