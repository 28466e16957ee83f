// Dialog template 131: the Calibration page.
#include "resources/dialog_templates.h"

const DialogTemplate& dialogTemplate131()
{
    static const DialogTemplate t{
        .id = 131,
        .caption = "",
        .width = 276,
        .height = 389,
        .child = true,
        .controls = {},
    };
    return t;
}
