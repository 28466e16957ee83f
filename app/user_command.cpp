#include "app/user_command.h"

#include <QString>

#include <optional>

#include "app/admin_credential.h"
#include "app/operator_accounts.h"
#include "app/password_hash.h"
#include "app/password_input.h"
#include "platform/paths.h"

namespace {

int fail(const std::string& reason)
{
    std::fprintf(stderr, "vela: --user: %s; nothing was changed\n", reason.c_str());
    return 1;
}

// The new password's hash, or the reason there is none.
std::optional<QByteArray> newPasswordHash(std::FILE* in, const QString& name, std::string& whyNot)
{
    const std::optional<QString> password =
        readNewPassword(in, "New password for " + name.toStdString() + ": ", whyNot);
    if (!password)
        return std::nullopt;
    std::optional<QByteArray> hash = password_hash::create(*password);
    if (!hash)
        whyNot = "cannot compute the Argon2id hash (out of memory?)";
    return hash;
}

// Whether `name` is the ID of the administrator in admin.ini, who is no
// account: two entries of one name would leave it unclear who logs in.
bool isAdministratorId(const QString& name)
{
    std::string ignored;
    const std::optional<AdminCredential> administrator = AdminCredential::read(ignored);
    return administrator && administrator->id.compare(name, Qt::CaseInsensitive) == 0;
}

} // namespace

int runUserCommand(const UserCommand& command, std::FILE* in)
{
    const QString name = QString::fromStdString(command.name);
    if (!OperatorAccounts::isValidName(name))
        return fail("\"" + command.name
                    + "\" is not an account name (1 to 32 letters, digits, '.', '_' or '-')");
    OperatorAccounts::Read read = OperatorAccounts::read();
    if (!read.accounts)
        return fail(read.whyNot);
    OperatorAccounts& accounts = *read.accounts;
    OperatorAccount* account = accounts.find(name);
    std::string whyNot;
    std::string done;

    switch (command.action) {
    case UserCommand::Action::Add: {
        if (const OperatorAccount* existing = accounts.find(name, true))
            return fail("the account \"" + existing->name.toStdString() + "\" exists already");
        if (isAdministratorId(name))
            return fail("\"" + command.name + "\" is the administrator's ID in admin.ini");
        const std::optional<QByteArray> hash = newPasswordHash(in, name, whyNot);
        if (!hash)
            return fail(whyNot);
        accounts.add({name, command.role, true, *hash});
        done = "added as " + std::string(roleName(command.role));
        break;
    }
    case UserCommand::Action::Disable:
    case UserCommand::Action::Enable:
        if (account == nullptr)
            return fail("there is no account \"" + command.name + "\"");
        account->enabled = command.action == UserCommand::Action::Enable;
        done = account->enabled ? "enabled" : "disabled";
        break;
    case UserCommand::Action::Passwd: {
        if (account == nullptr)
            return fail("there is no account \"" + command.name + "\"");
        const std::optional<QByteArray> hash = newPasswordHash(in, name, whyNot);
        if (!hash)
            return fail(whyNot);
        account->argon2id = *hash;
        done = "given a new password";
        break;
    }
    }

    if (!paths::createFolder(kAdminDataFolder))
        return fail("cannot create " + paths::toHostPath(kAdminDataFolder).string());
    if (std::optional<std::string> error = accounts.save())
        return fail(*error);
    std::printf("vela: the account \"%s\" is %s in %s\n", command.name.c_str(), done.c_str(),
                paths::findExisting(kOperatorAccountsPath).c_str());
    return 0;
}
