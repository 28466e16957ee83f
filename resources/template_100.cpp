// Dialog template 100: the About box.
#include "resources/dialog_templates.h"

#include "platform/dialog_ids.h"

const DialogTemplate& dialogTemplate100()
{
    static const DialogTemplate t{
        .id = 100,
        .caption = "About Vela",
        .width = 170,
        .height = 62,
        .child = false,
        .controls =
            {
                {.id = kStaticId,
                 .kind = ControlKind::Icon,
                 .x = 14,
                 .y = 14,
                 .width = 21,
                 .height = 20,
                 .name = "Application Icon"},
                {.id = kStaticId,
                 .kind = ControlKind::Static,
                 .x = 42,
                 .y = 14,
                 .width = 114,
                 .height = 8,
                 .caption = "Zelvar Master"},
                {.id = platform::kIdOk,
                 .kind = ControlKind::DefaultButton,
                 .x = 113,
                 .y = 41,
                 .width = 50,
                 .height = 14,
                 .caption = "OK",
                 .style = kStyleGroup},
            },
    };
    return t;
}
