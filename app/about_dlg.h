// The About box (template 100, "About Vela"): the application icon, the line
// "Zelvar Master", the version and build of this console (app/build_info.h)
// and OK. Control ids: resources/about_ids.h.
#pragma once

#include "platform/dialog.h"

class CAboutDlg : public Dialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // Puts the version and build into their line.
    bool OnInitDialog() override;
};
