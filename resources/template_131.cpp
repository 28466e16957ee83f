// Dialog template 131: the Calibration page. Its controls come with the page
// itself; until then it is an empty child page of the right size.
#include "resources/dialog_templates.h"

const DialogTemplate& dialogTemplate131()
{
    static const DialogTemplate t{
        .id = 131,
        .caption = "",
        .width = 276,
        .height = 368,
        .child = true,
        .controls = {},
    };
    return t;
}
