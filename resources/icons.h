// The console's own pictures, drawn in code: the application icon (resource
// 128) and the tab image strip (bitmap 135). GUI thread only (they paint).
#pragma once

#include <QIcon>
#include <QImage>

// Light grey (red 192, green 192, blue 192) marks the strip's transparent pixels.
inline constexpr QRgb kTabStripTransparent = 0xFFC0C0C0;

// The strip of four 16 x 16 tab images, 64 x 16 pixels of 24-bit colour on the
// transparent grey: 0 Setting (a gear), 1 Acquisition (a panel under a beam),
// 2 a disk (unused), 3 Calibration (a target).
QImage tabImageStrip();

// Image `index` (0..3) of the strip with the grey made transparent.
QIcon tabIcon(int index);

// The application icon: a flat panel with its "Z", at 16 and 32 pixels.
QIcon applicationIcon();
