// The DICOM window (centre and width of the linear VOI function) that shows a
// frame as the console's viewer does with a display shift, brightness and
// contrast: the viewer adds the brightness, divides by 2^shift, stretches
// about grey 128 by (100 + contrast) / 100 and shows 0 to 255. So grey 0 is
// at v0 = 2^shift x 128 x (k - 1) / k - brightness with k = (100 + contrast)
// / 100, the width is 256 x 2^shift / k, and the centre is v0 + width / 2.
// With shift 7 and no adjustment that is centre 16384, width 32768: the 15
// bits of a corrected frame.
#pragma once

namespace archive {

struct DisplayWindow {
    double center;
    double width;
};

// shift 0 to 8, brightness -16383 to 16383, contrast -100 to 100 (percent).
// Contrast -100 (a flat grey picture) gets the widest window, 65536 x 2^shift.
DisplayWindow windowForDisplay(int shift, int brightness, int contrast);

} // namespace archive
