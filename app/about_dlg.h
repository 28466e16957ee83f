// The About box (template 100, "About Vela"): the application icon, the line
// "Zelvar Master" and OK. No data and no handlers of its own.
#pragma once

#include "platform/dialog.h"
#include "resources/dialog_templates.h"

class CAboutDlg : public Dialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr) : Dialog(dialogTemplate100(), parent) { }
};
