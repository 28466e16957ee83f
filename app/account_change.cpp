/*
 * Applies one add, disable, enable or password change to the operator accounts and reports either
 * why it was refused or what was done. changeAccount checks the name, reads the accounts afresh
 * and checks the action against them. Only then does it ask the caller's source for a new password
 * and hash it, before writing the whole list back. Every refusal returns before the save, so
 * nothing is written for it. accountEvent maps each action to the audit event name recorded for
 * it.
 */
#include "app/account_change.h"

#include "app/admin_credential.h"
#include "app/operator_accounts.h"
#include "app/password_hash.h"
#include "platform/paths.h"

namespace {

AccountChange refused(std::string why)
{
    return {std::move(why), {}};
}

// Whether `name` is the ID of the administrator in admin.ini, who is no
// account: two entries of one name would leave it unclear who logs in.
bool isAdministratorId(const QString& name)
{
    // A missing or refused admin.ini gives no credential, so the name then counts as no
    // administrator ID; the reason is dropped.
    std::string ignored;
    const std::optional<AdminCredential> administrator = AdminCredential::read(ignored);
    // Compared without letter case, so "Admin" is refused when the stored ID is "admin".
    return administrator && administrator->id.compare(name, Qt::CaseInsensitive) == 0;
}

// The new password's hash, or the reason there is none.
std::optional<QByteArray> newPasswordHash(const NewPasswordSource& newPassword, std::string& whyNot)
{
    // The source fills whyNot itself when it gives nothing, and that reason is passed on
    // unchanged.
    const std::optional<QString> password = newPassword(whyNot);
    if (!password)
        return std::nullopt;
    std::optional<QByteArray> hash = password_hash::create(*password);
    if (!hash)
        whyNot = "cannot compute the Argon2id hash (out of memory?)";
    return hash;
}

} // namespace

AccountChange changeAccount(const UserCommand& command, const NewPasswordSource& newPassword)
{
    const QString name = QString::fromStdString(command.name);
    if (!OperatorAccounts::isValidName(name))
        return refused("\"" + command.name
                       + "\" is not an account name (1 to 32 letters, digits, '.', '_' or '-')");
    OperatorAccounts::Read read = OperatorAccounts::read();
    if (!read.accounts)
        return refused(read.whyNot);
    OperatorAccounts& accounts = *read.accounts;
    OperatorAccount* account = accounts.find(name);
    std::string whyNot;
    std::string done;

    switch (command.action) {
    case UserCommand::Action::Add: {
        if (const OperatorAccount* existing = accounts.find(name, true))
            return refused("the account \"" + existing->name.toStdString() + "\" exists already");
        if (isAdministratorId(name))
            return refused("\"" + command.name + "\" is the administrator's ID in admin.ini");
        // The password is asked for only after both name checks pass, so a duplicate name is
        // refused without asking for one.
        const std::optional<QByteArray> hash = newPasswordHash(newPassword, whyNot);
        if (!hash)
            return refused(whyNot);
        // A new account starts enabled, with the chosen role and the fresh hash.
        accounts.add({name, command.role, true, *hash});
        done = "added as " + std::string(roleName(command.role));
        break;
    }
    case UserCommand::Action::Disable:
    case UserCommand::Action::Enable:
        if (account == nullptr)
            return refused("there is no account \"" + command.name + "\"");
        // Enable sets true and Disable false; repeating either on an account already in that state
        // still saves and reports success.
        account->enabled = command.action == UserCommand::Action::Enable;
        done = account->enabled ? "enabled" : "disabled";
        break;
    case UserCommand::Action::Passwd: {
        if (account == nullptr)
            return refused("there is no account \"" + command.name + "\"");
        const std::optional<QByteArray> hash = newPasswordHash(newPassword, whyNot);
        if (!hash)
            return refused(whyNot);
        account->argon2id = *hash;
        done = "given a new password";
        break;
    }
    }

    // The data folder is created before every save, so the first account can be written on a
    // workstation where the folder is not there yet.
    if (!paths::createFolder(kAdminDataFolder))
        return refused("cannot create " + paths::toHostPath(kAdminDataFolder).string());
    if (const platform::Status saved = accounts.save(); !saved.ok())
        return refused(saved.message());
    return {std::nullopt, done};
}

std::string_view accountEvent(UserCommand::Action action)
{
    switch (action) {
    case UserCommand::Action::Add:
        return "account.added";
    case UserCommand::Action::Disable:
        return "account.disabled";
    case UserCommand::Action::Enable:
        return "account.enabled";
    case UserCommand::Action::Passwd:
        return "account.password";
    }
    // Reached only for an action value outside the four named cases, such as one cast from an
    // integer.
    return "account.changed";
}
