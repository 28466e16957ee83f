// Dialog template 150: the reject dialog ("Reject Image"), shown by
// "Reject..." for the current image.
//
// The reason (a list), the operator's words beside it (needed for "Other"),
// the rejects counted so far by reason, OK (the default button) and Cancel.
#include "resources/dialog_templates.h"

#include "resources/reject_dlg_ids.h"

using namespace reject_dlg_ids;

const DialogTemplate& dialogTemplate150()
{
    static const DialogTemplate t{
        150,
        "Reject Image",
        216,
        104,
        false,
        "MS Shell Dlg",
        8,
        {
            {kStaticId, ControlKind::Static, 10, 12, 60, 8, "Reason", {}, kStyleNone},
            {kIdReason, ControlKind::DropDownList, 74, 10, 132, 100, {}, {}, kStyleNone},
            {kStaticId, ControlKind::Static, 10, 30, 60, 8, "Details", {}, kStyleNone},
            {kIdText, ControlKind::Edit, 74, 28, 132, 14, {}, {}, kStyleBorder},
            {kIdCounts, ControlKind::Static, 10, 48, 196, 26, {}, {}, kStyleNone},
            {kIdOk, ControlKind::DefaultButton, 50, 82, 50, 14, "OK", {}, kStyleNone},
            {kIdCancel, ControlKind::Button, 116, 82, 50, 14, "Cancel", {}, kStyleNone},
        },
    };
    return t;
}
