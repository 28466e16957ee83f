// Dialog template 133: the Setting page.
#include "resources/dialog_templates.h"

const DialogTemplate& dialogTemplate133()
{
    static const DialogTemplate t{
        .id = 133,
        .caption = "",
        .width = 276,
        .height = 389,
        .child = true,
        .controls = {},
    };
    return t;
}
