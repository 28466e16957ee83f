// The names assistive tools read for a dialog's controls, worked out from
// its template alone, so that every dialog is named by one rule:
//
// - the template's own name for the control, where it gives one;
// - a control with a caption (button, check box, radio button, label, group
//   box) is named by its caption, which Qt reads itself;
// - any other control (edit, list, table, slider, progress bar, frame) by
//   the label just before it on its row: the nearest control to its left is
//   a static label;
// - failing that, by the caption of the smallest group box around it.
//
// "Its row" is the band of the control's first line (a drop-down list's
// template height includes its open list). Names lose the mnemonic marks
// ("&&" reads "&"), runs of white space and a trailing colon.
#pragma once

#include <string>
#include <vector>

#include "platform/dialog_template.h"

struct ControlName {
    std::string name; // empty: the caption names the control, or nothing does
    int label = -1;   // index of the label that names it, or -1
};

// One entry per control of the template, in template order.
std::vector<ControlName> controlNames(const DialogTemplate& dialogTemplate);

// `caption` as it reads aloud: mnemonic marks, white space runs and a
// trailing colon removed.
std::string spokenText(const std::string& caption);
