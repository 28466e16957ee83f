// Administrator login (template 136). Shows or hides the admin controls.
#pragma once

#include <QString>

#include "platform/dialog.h"

class CLOGIN : public Dialog {
    Q_OBJECT
public:
    explicit CLOGIN(QWidget* parent = nullptr) : Dialog(136, parent) {}

    int m_nMode = 0;
    QString m_strID;
    QString m_strPW;
};
