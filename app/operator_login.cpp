/*
 * Tries the administrator credential before the operator accounts, so an administrator ID is never
 * looked up among the accounts; the first match gives the name and role logged in.
 */
#include "app/operator_login.h"

#include <cstdio>

#include "app/admin_credential.h"
#include "app/operator_accounts.h"

OperatorLoginResult logInOperator(const QString& id, const QString& password)
{
    OperatorLoginResult result;
    const AdminCredential::LoginResult administrator = AdminCredential::logIn(id, password);
    if (administrator) {
        result.who = LoggedInOperator{id, OperatorRole::Administrator};
        result.defaultPassword = administrator.defaultPassword;
        return result;
    }
    const OperatorAccounts::Read read = OperatorAccounts::read();
    // When the accounts cannot be read, only the administrator can still log in, and the reason
    // goes to stderr.
    if (!read.accounts) {
        std::fprintf(stderr, "login: %s; no account can log in until it is mended\n",
                     read.whyNot.c_str());
    } else if (std::optional<OperatorAccount> account = read.accounts->logIn(id, password)) {
        result.who = LoggedInOperator{account->name, account->role};
        return result;
    }
    // Reached only when both checks refuse; true just when both reads report their file missing.
    result.noCredentialFile = administrator.noCredentialFile && read.missing;
    return result;
}
