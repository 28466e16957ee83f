/*
 * Turns the viewer's shift, brightness and contrast into a DICOM window, by the formulas its
 * header gives.
 */
#include "archive_io/display_window.h"

#include <cmath>

namespace archive {

DisplayWindow windowForDisplay(int shift, int brightness, int contrast)
{
    const double divisor = std::ldexp(1.0, shift);
    // Contrast at or below -100 would make k zero; 1/256 keeps the divisions finite.
    const double k = contrast <= -100 ? 1.0 / 256 : (100.0 + contrast) / 100.0;
    const double width = 256 * divisor / k;
    const double lowest = divisor * 128 * (k - 1) / k - brightness;
    return {lowest + width / 2, width};
}

} // namespace archive
