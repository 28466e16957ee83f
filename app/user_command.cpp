/*
 * Applies one account change. A password is read from `in` only when the change asks for one. The
 * outcome is recorded in the audit trail, success or failure, before it is reported. Failures go
 * to stderr with status 1, and success goes to stdout with status 0.
 */
#include "app/user_command.h"

#include <QString>

#include "app/account_change.h"
#include "app/operator_accounts.h"
#include "app/password_input.h"
#include "app/vela_audit.h"
#include "platform/paths.h"

int runUserCommand(const UserCommand& command, std::FILE* in)
{
    const AccountChange change = changeAccount(command, [&](std::string& whyNot) {
        // The prompt names the account.
        return readNewPassword(in, "New password for " + command.name + ": ", whyNot);
    });
    auditCommandLine(accountEvent(command.action), command.name,
                     change.error ? audit::kFailure : audit::kSuccess);
    if (change.error) {
        std::fprintf(stderr, "vela: --user: %s; nothing was changed\n", change.error->c_str());
        return 1;
    }
    std::printf("vela: the account \"%s\" is %s in %s\n", command.name.c_str(), change.done.c_str(),
                paths::findExisting(kOperatorAccountsPath).c_str());
    return 0;
}
