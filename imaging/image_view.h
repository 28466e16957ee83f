// The image view: converts the working frame for display, draws it into the
// main window's image area (control 1000), and reads out the pixel under the
// pointer into the readout line (1001). GUI thread only.
#pragma once

#include <QPoint>

class CVelaDlg;

// band 0..5 or 255 (whole frame); the time label is stamped only when stamp == 1.
void ConvertForDisplay(CVelaDlg& window, int band, int stamp);
// Draws the 3036 x 3036 crop from (36, 36) into the image area; nothing before the page is ready.
// The picture is composed off screen in a widget over control 1000 (imaging/image_area.h):
// area pixel (i, j) shows display pixel (36 + i x 3036 / h, 36 + j x 3036 / w), nearest
// sample, no averaging; the widget lets the mouse through to the main window.
void DrawImage(CVelaDlg& window);
// A mouse movement at `point` in the main window's client coordinates: writes
// "Device Position : (column , row)          Pixel Value : value " into 1001, all
// zeros while not connected, nothing when connected and outside the area.
void PointerReadout(CVelaDlg& window, QPoint point);
