// Dialog template 136: the login dialog ("Zelvar Master - Login").
//
// The mode radio group on the left, the ID and password edits in the middle
// (the password edit masks what is typed), Login (the default button) and
// Cancel on the right. A modal frame without system menu, hence no close box;
// the window flags are set by the dialog class (app/login_dlg.h).
#include "resources/dialog_templates.h"

#include "resources/login_ids.h"

using namespace login_ids;

const DialogTemplate& dialogTemplate136()
{
    static const DialogTemplate t{
        136,
        "Zelvar Master - Login",
        266,
        52,
        false,
        "MS Shell Dlg",
        8,
        {
            {kIdAdministratorMode,
             ControlKind::RadioButton,
             10,
             15,
             74,
             10,
             "Administrator Mode",
             {},
             kStyleGroup},
            {kIdUserMode, ControlKind::RadioButton, 10, 33, 50, 10, "User Mode", {}, kStyleNone},
            {kIdID, ControlKind::Edit, 125, 15, 73, 11, {}, {}, kStyleBorder},
            {kIdPW, ControlKind::Edit, 125, 32, 73, 11, {}, {}, kStyleBorder | kStylePassword},
            {kIdLogin, ControlKind::DefaultButton, 211, 6, 51, 20, "Login", {}, kStyleNone},
            {kIdCancel, ControlKind::Button, 211, 30, 51, 20, "Cancel", {}, kStyleNone},
            {kStaticId, ControlKind::Static, 107, 15, 17, 8, "ID ::", {}, kStyleNone},
            {kStaticId, ControlKind::Static, 104, 33, 20, 8, "PW ::", {}, kStyleNone},
            {kStaticId, ControlKind::GroupBox, 92, 3, 116, 46, "ID / PW", {}, kStyleNone},
            {kStaticId, ControlKind::GroupBox, 3, 3, 84, 46, "Mode", {}, kStyleNone},
        },
    };
    return t;
}
