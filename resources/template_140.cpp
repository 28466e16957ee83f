// Dialog template 140: the patient dialog ("Patient"), shown before a DICOM
// export or a send to the archive.
//
// The patient's name and ID, each with its label on its row, the
// "Anonymous" box below them (checked, it greys both out), OK (the default
// button) and Cancel at the bottom.
#include "resources/dialog_templates.h"

#include "resources/patient_dlg_ids.h"

using namespace patient_dlg_ids;

const DialogTemplate& dialogTemplate140()
{
    static const DialogTemplate t{
        140,
        "Patient",
        196,
        86,
        false,
        "MS Shell Dlg",
        8,
        {
            {kStaticId, ControlKind::Static, 10, 12, 60, 8, "Patient name", {}, kStyleNone},
            {kIdPatientName, ControlKind::Edit, 74, 10, 112, 14, {}, {}, kStyleBorder},
            {kStaticId, ControlKind::Static, 10, 30, 60, 8, "Patient ID", {}, kStyleNone},
            {kIdPatientId, ControlKind::Edit, 74, 28, 112, 14, {}, {}, kStyleBorder},
            {kIdAnonymous, ControlKind::CheckBox, 74, 46, 80, 10, "Anonymous", {}, kStyleNone},
            {kIdOk, ControlKind::DefaultButton, 40, 64, 50, 14, "OK", {}, kStyleNone},
            {kIdCancel, ControlKind::Button, 106, 64, 50, 14, "Cancel", {}, kStyleNone},
        },
    };
    return t;
}
