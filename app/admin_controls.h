// The administrator view: the detector's detailed timing controls on the
// Setting page, the display-shift controls on the Acquisition page, the
// averaged captures on the Calibration page and the window menu's "PACS
// Settings..." (where patient images go) and "Accounts...". Each is shown to an operator whose
// role allows what it does (core/operator_role.h): the administrator sees
// them all, as ever; nobody logged in sees none. Hidden controls keep their
// values. GUI thread only.
#pragma once

#include <array>
#include <optional>

#include "core/operator_role.h"

class CVelaDlg;

struct AdminControl {
    enum class Page { Setting, Acquisition, Calibration };
    Page page;
    int id;
    Permission permission; // what the control does
};

// The 34 admin controls, in the order they are shown and hidden.
extern const std::array<AdminControl, 34> kAdminControls;

// Shows each admin control of the window's pages that `role` allows and
// hides the others (all of them for nobody). A page that has not been
// created yet is left alone.
void showControlsFor(CVelaDlg& window, std::optional<OperatorRole> role);

// All of them for the administrator, or none.
void showAdminControls(CVelaDlg& window, bool show);
