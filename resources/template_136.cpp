// Dialog template 136: the login dialog.
#include "resources/dialog_templates.h"

const DialogTemplate& dialogTemplate136()
{
    static const DialogTemplate t{
        .id = 136,
        .caption = "",
        .width = 276,
        .height = 389,
        .child = false,
        .controls = {},
    };
    return t;
}
