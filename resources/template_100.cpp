// Dialog template 100: the About box; the version line is filled in by the
// dialog class (app/about_dlg.h).
#include "resources/dialog_templates.h"

#include "resources/about_ids.h"

// Returns the About box's template, built once on the first call and shared by reference
// afterwards.
const DialogTemplate& dialogTemplate100()
{
    // A top-level template, since child is false. The icon and the product name use kStaticId, so
    // only the version line and OK carry ids that code can address. The version static has a name
    // but no caption; the dialog class writes its text.
    static const DialogTemplate t{
        .id = 100,
        .caption = "About Vela",
        .width = 176,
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
                {.id = about_ids::kIdVersion,
                 .kind = ControlKind::Static,
                 .x = 42,
                 .y = 26,
                 .width = 124,
                 .height = 8,
                 .name = "Version"},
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
