// How the working frame is turned into the display image: the display shift,
// which the frame pipeline chooses for each normal frame and the
// administrator may change in the Acquisition page's hidden list, and the
// brightness and the contrast the Calibration page's sliders set on release.
// The image view, the BMP export and the DICOM window read them here; the
// Acquisition page's list only shows the shift. GUI thread only.
#pragma once

#include <algorithm>
#include <functional>
#include <utility>

// The shift the console starts with: 7 shows a corrected frame's 15-bit
// range whole.
inline constexpr int kInitialDisplayShift = 7;

struct DisplaySettings {
    int brightness = 0; // -16383 .. 16383
    int contrast = 0;   // -100 .. 100, percent

    // 0..8: the bits the display image drops from each pixel.
    int shift() const { return m_shift; }
    // Sets the shift, limited to 0..8, and has its view show it, even when it
    // is unchanged: the view may have been set to another value silently.
    void setShift(int shift)
    {
        m_shift = std::clamp(shift, 0, 8);
        if (m_showShift)
            m_showShift(m_shift);
    }
    // Where the shift is shown (the Acquisition page's list); none: nowhere.
    void setShiftView(std::function<void(int)> show) { m_showShift = std::move(show); }

private:
    int m_shift = kInitialDisplayShift;
    std::function<void(int)> m_showShift;
};
