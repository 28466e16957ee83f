// The login dialog's check of an ID and password: the administrator of
// admin.ini (app/admin_credential.h) first, as ever, then the operator
// accounts (app/operator_accounts.h). A refused file is reported on stderr.
// GUI thread.
#pragma once

#include <QString>

#include <optional>

#include "app/operator_session.h"

struct OperatorLoginResult {
    std::optional<LoggedInOperator> who;
    // Neither admin.ini nor Accounts.ini exists: nobody has set a password
    // on this workstation yet.
    bool noCredentialFile = false;
    // The administrator of admin.ini, with the password of a new install.
    bool defaultPassword = false;
    explicit operator bool() const { return who.has_value(); }
};

OperatorLoginResult logInOperator(const QString& id, const QString& password);
