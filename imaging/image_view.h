// The image view: converts the working frame for display, draws it into the
// main window's image area (control 1000), and reads out the pixel under the
// pointer into the readout line (1001). GUI thread only.
#pragma once

#include <QPoint>

class CVelaDlg;

// band 0..5 or 255 (whole frame); the time label is stamped only when stamp == 1.
void ConvertForDisplay(CVelaDlg& window, int band, int stamp);
// Draws the 3036 x 3036 crop from (36, 36) into the image area; nothing before the page is ready.
void DrawImage(CVelaDlg& window);
// A mouse movement at `point` in the main window's client coordinates.
void PointerReadout(CVelaDlg& window, QPoint point);
