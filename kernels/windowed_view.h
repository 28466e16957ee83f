// A frame shown through a grey window: each pixel of a screen picture samples
// the nearest frame pixel and shows its value as a grey level.
//
// The window maps frame values, not a display shift: values below `low` are
// black, values from low + width on are white, and in between
//   grey = floor((v - low) x 256 / width),
// so every one of the 256 greys stands for an equal share of the window and
// nothing outside it wraps round. `invert` shows grey g as 255 - g.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kernels {

struct GreyWindow {
    int32_t low = 0;       // -65536 .. 65535
    int32_t width = 65536; // 1 .. 65536; 1 is a threshold: low and below black, above white
    bool invert = false;
};

// The grey of one value under the window.
uint8_t windowGrey(uint16_t value, const GreyWindow& window);

// Which frame pixel each picture pixel shows, in fixed point with
// kFractionBits fraction bits:
//   column(j) = floor((originX + j x stepX) / 2^32)
//   row(i)    = floor((originY + i x stepY) / 2^32)
// so origin is where the first picture pixel samples and step is the frame
// pixels per picture pixel (2^32 is 1:1, smaller zooms in). Steps are
// positive and at most 2^40 (256 frame pixels a picture pixel); 32 fraction
// bits keep a rounded step's error below a millionth of a pixel across any
// screen. A picture pixel whose row or column falls outside the frame shows
// the background colour.
struct ViewSampling {
    static constexpr int kFractionBits = 32;
    static constexpr int64_t kOne = int64_t(1) << kFractionBits;
    int64_t originX = 0;
    int64_t originY = 0;
    int64_t stepX = kOne;
    int64_t stepY = kOne;
};

// The picture: pictureWidth x pictureHeight pixels 0xffRRGGBB, `pictureStride`
// pixels a row; frame pixels shown as 0xff000000 | grey x 0x010101.
struct Picture {
    uint32_t* pixels = nullptr;
    std::size_t stride = 0;
    int width = 0;
    int height = 0;
};

// Pixel by pixel with windowGrey: the definition.
void renderWindowedReference(const uint16_t* frame, int frameWidth, int frameHeight,
                             const ViewSampling& sampling, const GreyWindow& window,
                             uint32_t background, const Picture& picture);

// The same picture with the greys worked out in vector lanes, the sampled
// columns found once, a repeated row copied rather than sampled again, and
// the rows shared among the cores (`threads` as for workerCount,
// kernels/parallel.h). The picture must not overlap the frame.
void renderWindowed(const uint16_t* frame, int frameWidth, int frameHeight,
                    const ViewSampling& sampling, const GreyWindow& window, uint32_t background,
                    const Picture& picture, int threads = 0);

} // namespace kernels
