// Dialog template 142: the change-password dialog ("Zelvar Master - Change
// Password"), offered after an administrator login with the password of a
// new install.
//
// Why it is offered on two lines at the top, the new password and its
// repetition below (both edits mask what is typed), "Change" (the default
// button) and "Later" at the bottom.
#include "resources/dialog_templates.h"

#include "resources/change_password_ids.h"
#include "resources/template_control.h"

using namespace change_password_ids;
using template_parts::control;

const DialogTemplate& dialogTemplate142()
{
    static const DialogTemplate t{
        142,
        "Zelvar Master - Change Password",
        230,
        96,
        false,
        "MS Shell Dlg",
        8,
        {
            control(kStaticId, ControlKind::Static, 10, 8, 210, 24,
                    "You logged in with the administrator password every new install has, "
                    "which anyone can know. Set a password of your own now."),
            control(kStaticId, ControlKind::Static, 10, 40, 70, 8, "New password"),
            control(kIdNewPassword, ControlKind::Edit, 84, 38, 136, 12, {},
                    kStyleBorder | kStylePassword),
            control(kStaticId, ControlKind::Static, 10, 56, 70, 8, "Type it again"),
            control(kIdConfirmPassword, ControlKind::Edit, 84, 54, 136, 12, {},
                    kStyleBorder | kStylePassword),
            control(kIdChange, ControlKind::DefaultButton, 114, 76, 50, 14, "Change"),
            control(kIdLater, ControlKind::Button, 170, 76, 50, 14, "Later"),
        },
    };
    return t;
}
