// Where the working frame becomes a picture: conversion into the display
// image and drawing it into the main window's image area. The image view
// implements it; the frame pipeline and the Calibration page's brightness,
// contrast and BMP export use it. GUI thread only.
#pragma once

#include <QString>

#include <cstdint>

class FrameDisplay {
public:
    // Converts the working frame, one band (0..5) or all of it
    // (frame::kWholeFrame), into the display image; stamps the time label
    // only when `stamp` is 1. Does not draw.
    virtual void ConvertForDisplay(int band, int stamp) = 0;
    // Shows the display image in the image area; nothing before the
    // Acquisition page is ready.
    virtual void DrawImage() = 0;
    // The display image (frame::kDisplayBytes), or nullptr before the
    // Acquisition page has allocated it.
    virtual uint8_t* displayImage() const = 0;
    // A line shown over the picture until it is replaced, saying what the
    // picture is not (for example no longer the latest exposure); empty for
    // none. Redrawing the picture keeps it.
    virtual void SetPictureCaption(const QString& caption) = 0;

protected:
    ~FrameDisplay() = default;
};
