// Dialog template 129: the Acquisition page.
#include "resources/dialog_templates.h"

const DialogTemplate& dialogTemplate129()
{
    static const DialogTemplate t{
        .id = 129,
        .caption = "",
        .width = 276,
        .height = 389,
        .child = true,
        .controls = {},
    };
    return t;
}
