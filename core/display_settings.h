// How the working frame is turned into the display image, besides the display
// shift (which the Acquisition page's list holds): the brightness and the
// contrast the Calibration page's sliders set on release. The image view, the
// BMP export and the DICOM window read them here. GUI thread only.
#pragma once

struct DisplaySettings {
    int brightness = 0; // -16383 .. 16383
    int contrast = 0;   // -100 .. 100, percent
};
