// Dialog template 132: the network settings dialog.
#include "resources/dialog_templates.h"

const DialogTemplate& dialogTemplate132()
{
    static const DialogTemplate t{
        .id = 132,
        .caption = "",
        .width = 276,
        .height = 389,
        .child = false,
        .controls = {},
    };
    return t;
}
