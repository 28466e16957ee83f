// The dialog templates, one file each (template_<id>.cpp).
#pragma once

#include "platform/dialog_template.h"

const DialogTemplate& dialogTemplate100(); // About
const DialogTemplate& dialogTemplate102(); // main window
const DialogTemplate& dialogTemplate129(); // Acquisition page
const DialogTemplate& dialogTemplate131(); // Calibration page
const DialogTemplate& dialogTemplate132(); // network settings
const DialogTemplate& dialogTemplate133(); // Setting page
const DialogTemplate& dialogTemplate136(); // login
