// The change-password dialog (template 142, "Zelvar Master - Change
// Password"): offered by the login dialog after an administrator login with
// the password of a new install, which anyone can know. "Change" writes the
// new password's Argon2id entry to C:\DR_DATA\admin.ini under the same ID
// (app/admin_credential.h); "Later" keeps the old one. Control ids:
// resources/change_password_ids.h. GUI thread only.
#pragma once

#include <QString>

#include <functional>

#include "platform/dialog.h"

class CChangePasswordDlg : public Dialog {
    Q_OBJECT
public:
    explicit CChangePasswordDlg(QWidget* parent = nullptr);

    // Empties both edits.
    bool OnInitDialog() override;

    // 1 "Change": both edits the same, not empty, not the new-install
    // password; then the file is written and the dialog ends with OK. Else a
    // message box says what is wrong and the dialog stays.
    void OnChange();
    // 2 "Later", Escape and close: ends with Cancel; nothing is written.
    void OnLater();

    // The administrator's ID, kept in the new entry; set before running.
    QString m_strID;

    // How the dialog is run: DoModal unless a test put a driver in place
    // that works the controls and returns the code the dialog ended with.
    using ModalRunner = std::function<int(CChangePasswordDlg&)>;
    static void setModalRunner(ModalRunner runner);
    static int runModal(CChangePasswordDlg& dialog);

private:
    void forgetTexts();
};
