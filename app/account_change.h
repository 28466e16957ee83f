// One change to the operator accounts (app/operator_accounts.h), as
// "vela --user ..." and the console's Accounts dialog make it: the file is
// read afresh, the change checked, then written whole. GUI thread, or before
// Qt starts.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/user_command.h"

struct AccountChange {
    std::optional<std::string> error; // why nothing was changed
    std::string done;                 // else what was done ("disabled", ...)
};

// Asked for the new password only once the change is known to be possible;
// nothing, with the reason in `whyNot`, when there is none.
using NewPasswordSource = std::function<std::optional<QString>(std::string& whyNot)>;

AccountChange changeAccount(const UserCommand& command, const NewPasswordSource& newPassword);

// The audit trail's event for the change ("account.added", ...).
std::string_view accountEvent(UserCommand::Action action);
