// The values along a line drawn over the frame.
#pragma once

#include <QLineF>

#include <cstdint>
#include <vector>

#include "viewer/viewed_frame.h"

struct LineProfile {
    std::vector<uint16_t> values; // one sample a frame pixel of length, from the first end
    double length = 0;            // in frame pixels
};

// Samples the line from p1 to p2 (frame coordinates, pixel centres at +0.5)
// at max(|dx|, |dy|) + 1 evenly spaced points, each the value of the pixel
// it falls in, so a horizontal, vertical or diagonal line reads every pixel
// it crosses once. Points off the frame are left out.
LineProfile lineProfile(const ViewedFrame& frame, const QLineF& line);
