// Dialog template 141: the archive settings dialog ("PACS Settings").
//
// One row per setting, its label on the left: the archive's host, port and
// AE title, the console's own AE title, the time-out, the detector's pixel
// spacing and the UID root; then the automatic sending box. "Test
// connection" on the left of the bottom row, Save (the default button) and
// Cancel on the right.
#include "resources/dialog_templates.h"

#include "resources/pacs_settings_dlg_ids.h"

using namespace pacs_settings_dlg_ids;

namespace {

constexpr int kLabelX = 10;
constexpr int kFieldX = 100;
constexpr int kFirstRow = 10;
constexpr int kRowStep = 18;

int rowY(int row)
{
    return kFirstRow + row * kRowStep;
}

ControlTemplate label(int row, std::string text)
{
    return {kStaticId, ControlKind::Static, kLabelX, rowY(row) + 2, 86,
            8,         std::move(text),     {},      kStyleNone};
}

ControlTemplate edit(int id, int row, int width)
{
    return {id, ControlKind::Edit, kFieldX, rowY(row), width, 14, {}, {}, kStyleBorder};
}

} // namespace

const DialogTemplate& dialogTemplate141()
{
    static const DialogTemplate t{
        141,
        "PACS Settings",
        236,
        190,
        false,
        "MS Shell Dlg",
        8,
        {
            label(0, "Archive host"),
            edit(kIdHost, 0, 126),
            label(1, "Archive port"),
            edit(kIdPort, 1, 40),
            label(2, "Archive AE title"),
            edit(kIdCalledAeTitle, 2, 80),
            label(3, "Console AE title"),
            edit(kIdCallingAeTitle, 3, 80),
            label(4, "Time-out (seconds)"),
            edit(kIdTimeout, 4, 40),
            label(5, "Pixel spacing (mm)"),
            edit(kIdPixelSpacing, 5, 40),
            label(6, "UID root"),
            edit(kIdUidRoot, 6, 126),
            {kIdAutoSend,
             ControlKind::CheckBox,
             kFieldX,
             rowY(7) + 2,
             126,
             10,
             "Send every corrected frame",
             {},
             kStyleNone},
            {kIdTestConnection,
             ControlKind::Button,
             kLabelX,
             166,
             70,
             14,
             "Test connection",
             {},
             kStyleNone},
            {kIdSave, ControlKind::DefaultButton, 122, 166, 50, 14, "Save", {}, kStyleNone},
            {kIdCancel, ControlKind::Button, 178, 166, 50, 14, "Cancel", {}, kStyleNone},
        },
    };
    return t;
}
