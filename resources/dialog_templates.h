// The dialog templates, one file each (template_<id>.cpp), as data. Each
// dialog class hands its own template to the Dialog constructor; controls are
// named by the id header beside the template (resources/<dialog>_ids.h).
#pragma once

#include <vector>

#include "platform/dialog_template.h"

const DialogTemplate& dialogTemplate100(); // About
const DialogTemplate& dialogTemplate102(); // main window
const DialogTemplate& dialogTemplate129(); // Acquisition page
const DialogTemplate& dialogTemplate131(); // Calibration page
const DialogTemplate& dialogTemplate132(); // network settings
const DialogTemplate& dialogTemplate133(); // Setting page
const DialogTemplate& dialogTemplate136(); // login
const DialogTemplate& dialogTemplate140(); // patient
const DialogTemplate& dialogTemplate141(); // archive (PACS) settings
const DialogTemplate& dialogTemplate142(); // change the administrator password
const DialogTemplate& dialogTemplate150(); // reject the current image

// Every template, for the test that checks them all.
const std::vector<const DialogTemplate*>& allDialogTemplates();
