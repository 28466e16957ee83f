/*
 * Implements the change-password dialog. Its controls are bound to the two handlers at init.
 * "Change" checks the typed password, hashes it into a credential under `m_strID` and saves it,
 * and only a successful save ends the dialog with OK. Both ends of the dialog empty the password
 * edits first. The dialog is run through a process-wide replaceable runner, so a test driver can
 * stand in for DoModal.
 */
#include "app/change_password_dlg.h"

#include <optional>
#include <string>

#include "app/admin_credential.h"
#include "platform/services.h"
#include "resources/change_password_ids.h"
#include "resources/dialog_templates.h"

using namespace change_password_ids;

namespace {

// The runner used when none is set: the ordinary modal loop, returning the code the dialog ended
// with.
CChangePasswordDlg::ModalRunner defaultRunner()
{
    return [](CChangePasswordDlg& dialog) { return dialog.DoModal(); };
}

CChangePasswordDlg::ModalRunner& modalRunner()
{
    // One function-local runner shared by every dialog of this class. It is set up on first use,
    // and a replacement applies to every later runModal.
    static CChangePasswordDlg::ModalRunner runner = defaultRunner();
    return runner;
}

// Why `password`, typed twice, cannot be the new one; empty when it can.
QString passwordProblem(const QString& password, const QString& again)
{
    // Checks run in this order, and the first failure is the one reported. An empty first field is
    // reported before a mismatch, and the length is checked only once both fields agree.
    if (password.isEmpty())
        return QStringLiteral("Type the new password in both fields.");
    if (password != again)
        return QStringLiteral("The two passwords differ. Type them again.");
    // The limit counts UTF-8 bytes, not characters. For example, a password of 40 "é" is 40
    // characters but 80 bytes.
    if (password.toUtf8().size() > qsizetype(kMaxAdminPasswordBytes))
        return QStringLiteral("The password is longer than %1 bytes.").arg(kMaxAdminPasswordBytes);
    return {};
}

} // namespace

CChangePasswordDlg::CChangePasswordDlg(QWidget* parent) : Dialog(dialogTemplate142(), parent) { }

void CChangePasswordDlg::setModalRunner(ModalRunner runner)
{
    // An empty runner puts DoModal back rather than leaving a callable that would throw when
    // invoked.
    modalRunner() = runner ? std::move(runner) : defaultRunner();
}

int CChangePasswordDlg::runModal(CChangePasswordDlg& dialog)
{
    return modalRunner()(dialog);
}

bool CChangePasswordDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    // Handlers are bound only after the base init, so the controls exist when they are looked up.
    OnCommand(kIdChange, [this] { OnChange(); });
    OnCommand(kIdLater, [this] { OnLater(); });
    forgetTexts();
    return true;
}

void CChangePasswordDlg::OnChange()
{
    const QString password = GetDlgItemText(kIdNewPassword);
    QString problem = passwordProblem(password, GetDlgItemText(kIdConfirmPassword));
    // The new-install password is tested only once the basic checks pass, so the user sees one
    // problem at a time.
    if (problem.isEmpty() && AdminCredential::isDefaultPassword(password))
        problem = QStringLiteral("That is the password of a new install. Choose another.");
    std::optional<AdminCredential> credential;
    if (problem.isEmpty()) {
        // A missing credential is taken as a hashing failure. Nothing has been written yet at this
        // point.
        credential = AdminCredential::create(m_strID, password);
        if (!credential)
            problem = QStringLiteral("The password could not be hashed (out of memory?).");
    }
    if (problem.isEmpty()) {
        // A failed save keeps the dialog open, with the platform's message shown, so the old
        // password stays in force.
        if (const platform::Status saved = credential->save(); !saved.ok())
            problem = QStringLiteral("The password was not changed: %1")
                          .arg(QString::fromStdString(saved.message()));
    }
    // On any problem the typed text is kept in the edits so the user can correct it.
    if (!problem.isEmpty()) {
        messageBoxes().show(this, QStringLiteral("Zelvar Master - Change Password"), problem,
                            MessageIcon::Warning);
        return;
    }
    // The edits are emptied before ending, so the password text does not stay in the dialog's
    // controls after it closes.
    forgetTexts();
    EndDialog(platform::kIdOk);
}

void CChangePasswordDlg::OnLater()
{
    forgetTexts();
    EndDialog(platform::kIdCancel);
}

void CChangePasswordDlg::forgetTexts()
{
    SetDlgItemText(kIdNewPassword, QString());
    SetDlgItemText(kIdConfirmPassword, QString());
}
