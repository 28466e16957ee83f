// The login dialog (template 136, "Zelvar Master - Login"): switches the
// console between its ordinary view and its administrator view, which is
// nothing but the visibility of the admin controls (app/admin_controls.h).
//
// The main window owns one for its whole life (m_Login) and runs it modally
// from "Admin". The members keep the mode, ID and password of the last data
// exchange (Login or Cancel), and each opening shows them again, except that
// the password is forgotten after an administrator login and after Cancel,
// so that nobody can log in again by reopening the dialog. The dialog
// always ends with OK (1); Escape and close requests are ignored. The ID and
// password are checked against the administrator of C:\DR_DATA\admin.ini
// (app/admin_credential.h), then the operator accounts
// (app/operator_login.h); the role logged in decides which admin controls
// show, and User Mode logs the operator out. The main window hands it the
// session, the event log and how to show the controls of a role. When there is no such file at all
// the error box says so and names "vela --set-admin-password", and a login with the password of a
// new install offers to change it (app/change_password_dlg.h). Control ids: resources/login_ids.h.
// GUI thread only.
#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "app/operator_session.h"
#include "audit/audit_trail.h"
#include "core/event_log.h"
#include "platform/dialog.h"

class CLOGIN : public Dialog {
    Q_OBJECT
public:
    static constexpr int kModeAdministrator = 0;
    static constexpr int kModeUser = 1;

    // Shows the admin controls `role` allows (all hidden for nobody).
    using ShowControls = std::function<void(std::optional<OperatorRole> role)>;

    // The session and the log must outlive the dialog.
    CLOGIN(OperatorSession& session, EventLog& log, ShowControls showControls,
           QWidget* parent = nullptr);

    // Puts the members into the controls and enables both edits.
    bool OnInitDialog() override;
    // Exchanges the members with the controls: into the controls, or (save)
    // from them into the members.
    void UpdateData(bool save);

    void OnAdministratorMode(); // 1066: empties and enables both edits
    void OnUserMode();          // 1067: "User" / "administrator", both edits disabled
    void OnLogin();             // 1 and the Enter key
    void OnCancelButton();      // 1070: takes mode and ID, forgets the password, closes
    // Where logins, failed logins and logouts are recorded; must outlive the dialog.
    void setAuditTrail(audit::Trail& trail) { m_pAudit = &trail; }
    // Escape and the window's close request: nothing happens.
    void OnCancel() { }
    void reject() override { OnCancel(); }

    int m_nMode = kModeAdministrator; // 0 Administrator Mode, 1 User Mode
    QString m_strID;
    QString m_strPW;

protected:
    // Enter, anywhere in the dialog, logs in once per press; Escape does nothing.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closeWithOk();
    // The view of the operator now logged in (nobody: the ordinary view).
    void changeOperator(std::optional<LoggedInOperator> who);
    // After a login with the password of a new install: the change-password
    // dialog, for the administrator `id`.
    void offerPasswordChange(const QString& id);
    void forgetPassword();
    bool m_bKeysFiltered = false;
    audit::Trail* m_pAudit = &audit::discard();
    OperatorSession& m_session;
    EventLog& m_log;
    ShowControls m_showControls;
};
