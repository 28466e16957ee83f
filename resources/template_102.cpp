// Dialog template 102: the main window. Left column: image area, pixel
// readout, event log. Right column: the tab control with the three pages, the
// register buttons, the parameter buttons and QUIT.
#include "resources/dialog_templates.h"

#include "resources/main_window_ids.h"

// Returns the main window's template, built once on the first call. Child is false, so this is the
// top-level window that holds the tab control.
const DialogTemplate& dialogTemplate102()
{
    using namespace main_window_ids;
    // The left column, at x 7 and 325 wide, stacks with 3-unit gaps: image area 7 to 308, readout
    // 311 to 324, event log 327 to 425, all inside height 430. The right column runs from x 337 to
    // 617: tab 7 to 347, then the register group from 349 with four 64-wide buttons stepping 68
    // from x 343. Below that are the parameter group from 337 to 533 and QUIT from 541 to 617, on
    // the same right edge.
    static const DialogTemplate t{
        .id = 102,
        .caption = "Zelvar Master",
        .width = 624,
        .height = 430,
        .child = false,
        .controls =
            {
                {.id = kIdImageArea, .kind = ControlKind::BlackFrame, .x = 7, .y = 7, .width = 325, .height = 301},
                {.id = kIdPixelReadout, .kind = ControlKind::Edit, .x = 7, .y = 311, .width = 325, .height = 13},
                {.id = kIdEventLog, .kind = ControlKind::ListView, .x = 7, .y = 327, .width = 325, .height = 98,
                 .style = kStyleBorder},
                {.id = kIdTab, .kind = ControlKind::TabControl, .x = 337, .y = 7, .width = 280, .height = 340},
                {.id = kStaticId, .kind = ControlKind::GroupBox, .x = 337, .y = 349, .width = 280, .height = 32,
                 .caption = "About Register"},
                {.id = kIdReadRegister, .kind = ControlKind::Button, .x = 343, .y = 361, .width = 64, .height = 14,
                 .caption = "Read Register"},
                {.id = kIdWriteRegister, .kind = ControlKind::Button, .x = 411, .y = 361, .width = 64, .height = 14,
                 .caption = "Write Register"},
                {.id = kIdDefault, .kind = ControlKind::Button, .x = 479, .y = 361, .width = 64, .height = 14,
                 .caption = "Default"},
                {.id = kIdAdmin, .kind = ControlKind::Button, .x = 547, .y = 361, .width = 64, .height = 14,
                 .caption = "Admin"},
                {.id = kStaticId, .kind = ControlKind::GroupBox, .x = 337, .y = 385, .width = 196, .height = 38,
                 .caption = "About Parameter value"},
                {.id = kIdSaveValue, .kind = ControlKind::Button, .x = 345, .y = 400, .width = 86, .height = 16,
                 .caption = "Save Value"},
                {.id = kIdLoadValue, .kind = ControlKind::Button, .x = 439, .y = 400, .width = 86, .height = 16,
                 .caption = "Load Value"},
                {.id = kIdQuit, .kind = ControlKind::DefaultButton, .x = 541, .y = 391, .width = 76, .height = 32,
                 .caption = "QUIT"},
            },
    };
    // The static outlives every call, so callers may keep the returned reference.
    return t;
}
