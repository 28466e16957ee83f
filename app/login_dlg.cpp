/*
 * Runs the login dialog. On first opening it wires the button commands and an Enter/Escape key
 * filter, and on each opening it shows the saved mode, ID and password. Login in administrator
 * mode asks logInOperator. On success it records the login, changes the session and the visible
 * controls through the ShowControls callback, closes with OK, and then clears the password. User
 * Mode logs out instead, and Cancel closes and clears the password. Every way out of the dialog
 * ends with OK.
 */
#include "app/login_dlg.h"

#include <QKeyEvent>

#include "app/admin_credential.h"
#include "app/change_password_dlg.h"
#include "app/operator_login.h"
#include "platform/services.h"
#include "resources/dialog_templates.h"
#include "resources/login_ids.h"

using namespace login_ids;

namespace {

bool isEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// No password has ever been set on this workstation: saying "wrong password"
// would send the operator guessing.
QString noCredentialText()
{
    return QStringLiteral("\nNo administrator password is set on this workstation:\n"
                          "%1 does not exist.\n\n"
                          "Set one on the console's computer with\n"
                          "    vela --set-admin-password\n")
        .arg(QString::fromLatin1(kAdminCredentialPath));
}

} // namespace

CLOGIN::CLOGIN(OperatorSession& session, EventLog& log, ShowControls showControls, QWidget* parent)
    : Dialog(dialogTemplate136(), parent), m_session(session), m_log(log),
      m_showControls(std::move(showControls))
{
    // A modal frame with a caption but no system menu, hence no close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
}

bool CLOGIN::OnInitDialog()
{
    Dialog::OnInitDialog();
    // Set on the first opening and never reset, so the filters and command bindings are installed
    // once for the dialog's life.
    if (!m_bKeysFiltered) {
        m_bKeysFiltered = true;
        installEventFilter(this);
        // Only the children that exist now are filtered, so Enter works from whichever control has
        // focus.
        for (QWidget* child : findChildren<QWidget*>())
            child->installEventFilter(this);
        OnCommand(kIdAdministratorMode, [this] { OnAdministratorMode(); });
        OnCommand(kIdUserMode, [this] { OnUserMode(); });
        OnCommand(kIdLogin, [this] { OnLogin(); });
        OnCommand(kIdCancel, [this] { OnCancelButton(); });
    }
    // Shows the members saved by the last Login or Cancel, including a mode of User.
    UpdateData(false);
    // The controls outlive each opening; a User Mode click of the last one
    // must not leave the edits disabled.
    EnableItem(kIdID, true);
    EnableItem(kIdPW, true);
    return true;
}

void CLOGIN::UpdateData(bool save)
{
    if (save) {
        m_nMode = GetCheckedRadio(kIdAdministratorMode);
        m_strID = GetDlgItemText(kIdID);
        m_strPW = GetDlgItemText(kIdPW);
    } else {
        CheckRadio(kIdAdministratorMode, m_nMode);
        SetDlgItemText(kIdID, m_strID);
        SetDlgItemText(kIdPW, m_strPW);
    }
}

void CLOGIN::OnAdministratorMode()
{
    SetDlgItemText(kIdID, QString());
    SetDlgItemText(kIdPW, QString());
    EnableItem(kIdID, true);
    EnableItem(kIdPW, true);
}

void CLOGIN::OnUserMode()
{
    // Only so that user mode shows something; nothing compares these texts.
    SetDlgItemText(kIdID, QStringLiteral("User"));
    SetDlgItemText(kIdPW, QStringLiteral("administrator"));
    EnableItem(kIdID, false);
    EnableItem(kIdPW, false);
}

void CLOGIN::OnLogin()
{
    // Saves the mode first; the ID and password are then read straight from the edits.
    UpdateData(true);
    const QString id = GetDlgItemText(kIdID);
    const QString password = GetDlgItemText(kIdPW);

    if (m_nMode == kModeAdministrator) {
        const OperatorLoginResult result = logInOperator(id, password);
        if (result) {
            audit::logIn(*m_pAudit, roleName(result.who->role), id.toStdString());
            // The order matters: closeWithOk saves the edits, password included, into the members,
            // so forgetPassword must come after it to clear both.
            changeOperator(result.who);
            closeWithOk();
            forgetPassword();
            // The change-password dialog opens after this dialog has ended, parented to this
            // dialog's parent.
            if (result.defaultPassword)
                offerPasswordChange(id);
            return;
        }
        // On failure the dialog stays open with the typed password still in its edit.
        m_pAudit->record("login", id.toStdString(), audit::kFailure);
        messageBoxes().show(nullptr, QStringLiteral("Zelvar Master - Login Error"),
                            result.noCredentialFile
                                ? noCredentialText()
                                : QStringLiteral("\nCheck your ID / PW, please!\n"),
                            MessageIcon::None);
        return;
    }
    if (m_nMode == kModeUser) {
        audit::logOut(*m_pAudit);
        // Nobody is logged in, so the callback receives the session's role after logout.
        changeOperator(std::nullopt);
        closeWithOk();
    }
}

void CLOGIN::offerPasswordChange(const QString& id)
{
    CChangePasswordDlg change(parentWidget());
    change.m_strID = id;
    // Only an OK from the change dialog is written to the event log.
    if (CChangePasswordDlg::runModal(change) != platform::kIdOk)
        return;
    m_log.AddLog(QStringLiteral("Administrator password changed"));
}

void CLOGIN::changeOperator(std::optional<LoggedInOperator> who)
{
    if (who)
        m_session.logIn(*who);
    else
        m_session.logOut();
    // An empty callback is allowed; the session still changes.
    if (m_showControls)
        m_showControls(m_session.role());
}

void CLOGIN::OnCancelButton()
{
    // Same order as after a login: save, then clear the password.
    closeWithOk();
    forgetPassword();
}

void CLOGIN::forgetPassword()
{
    // Otherwise the next opening would show it masked, and anyone at the
    // console could reopen the dialog and press Login.
    m_strPW.clear();
    SetDlgItemText(kIdPW, QString());
}

void CLOGIN::closeWithOk()
{
    UpdateData(true);
    EndDialog(platform::kIdOk);
}

bool CLOGIN::eventFilter(QObject* watched, QEvent* event)
{
    // Both the press and the release of Enter and Escape are swallowed, so neither reaches the
    // focused control or the dialog's default handling.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (isEnter(key->key())) {
            // A held key repeats; that is still one press and one attempt.
            if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
                OnLogin();
            return true;
        }
        if (key->key() == Qt::Key_Escape)
            return true;
    }
    return Dialog::eventFilter(watched, event);
}
