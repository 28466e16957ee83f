// "vela --user add NAME --role ROLE", "vela --user disable|enable NAME" and
// "vela --user passwd NAME": manage the operator accounts
// (app/operator_accounts.h) without starting the console, so that it works
// over ssh and without a display. Passwords are read as
// "--set-admin-password" reads them (app/password_input.h).
#pragma once

#include <cstdio>
#include <string>

#include "core/operator_role.h"

struct UserCommand {
    enum class Action { Add, Disable, Enable, Passwd };
    Action action = Action::Add;
    std::string name;
    OperatorRole role = OperatorRole::Radiographer; // for Add
};

// Runs the command, reading a password from `in` where one is needed.
// Returns the exit status: 0 when the accounts file was written, 1 when
// nothing was changed (the reason on stderr). The drive C folder must be set
// and prepared first.
int runUserCommand(const UserCommand& command, std::FILE* in);
