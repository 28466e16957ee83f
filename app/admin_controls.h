// The administrator view: the detector's detailed timing controls on the
// Setting page, the display-shift controls on the Acquisition page, the
// averaged captures on the Calibration page and the window menu's "PACS
// Settings..." (where patient images go). The console keeps no other record
// of the view; administrator mode is nothing but the visibility of these
// controls, and hidden ones keep their values.
// GUI thread only.
#pragma once

#include <array>

class CVelaDlg;

struct AdminControl {
    enum class Page { Setting, Acquisition, Calibration };
    Page page;
    int id;
};

// The 34 admin controls, in the order they are shown and hidden.
extern const std::array<AdminControl, 34> kAdminControls;

// Shows (or hides) every admin control of the window's pages. A page that
// has not been created yet is left alone.
void showAdminControls(CVelaDlg& window, bool show);
