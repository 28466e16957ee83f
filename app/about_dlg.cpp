/*
 * Shows the About box from dialog template 100 and fills in its version line when the dialog is
 * initialised.
 */
#include "app/about_dlg.h"

#include "app/build_info.h"
#include "resources/about_ids.h"
#include "resources/dialog_templates.h"

CAboutDlg::CAboutDlg(QWidget* parent) : Dialog(dialogTemplate100(), parent) { }

bool CAboutDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    // Both build strings are read as Latin-1 and fill %1 and %2 in order, e.g. "Version 1.2, build
    // 345".
    SetDlgItemText(about_ids::kIdVersion,
                   QStringLiteral("Version %1, build %2")
                       .arg(QString::fromLatin1(velaVersion()), QString::fromLatin1(velaBuild())));
    return true;
}
