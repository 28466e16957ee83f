// "Accounts..." in the window menu, for the administrator: the operator
// accounts (app/operator_accounts.h) listed with their roles and states, and
// Add (name, role, the new password twice), Disable, Enable and Reset
// Password for the selected one. Each change goes through the same checks
// and write as "vela --user" (app/account_change.h); a refused one is told
// in a message box, a done one in the event log. Passwords are never shown
// or logged and are emptied after each change. GUI thread only.
#pragma once

#include <QDialog>

#include <optional>

#include "app/user_command.h"
#include "audit/audit_trail.h"

class EventLog;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

class AccountsDialog : public QDialog {
    Q_OBJECT
public:
    explicit AccountsDialog(EventLog& log, QWidget* parent = nullptr);

    // The list again, from the file.
    void reload();
    // Where each change is recorded; nowhere unless set. Must outlive the dialog.
    void setAuditTrail(audit::Trail& trail) { m_pAudit = &trail; }

    void OnAdd();
    void OnDisable() { changeSelected(UserCommand::Action::Disable); }
    void OnEnable() { changeSelected(UserCommand::Action::Enable); }
    void OnResetPassword() { changeSelected(UserCommand::Action::Passwd); }

    // The controls, for tests.
    QTableWidget* list() const { return m_pList; }
    QLineEdit* nameEdit() const { return m_pName; }
    QComboBox* roleBox() const { return m_pRole; }
    QLineEdit* passwordEdit() const { return m_pPassword; }
    QLineEdit* againEdit() const { return m_pAgain; }

private:
    void changeSelected(UserCommand::Action action);
    void apply(const UserCommand& command);
    void tell(const QString& text);

    EventLog& m_log;
    audit::Trail* m_pAudit = &audit::discard();
    QTableWidget* m_pList = nullptr;
    QLineEdit* m_pName = nullptr;
    QComboBox* m_pRole = nullptr;
    QLineEdit* m_pPassword = nullptr;
    QLineEdit* m_pAgain = nullptr;
};
