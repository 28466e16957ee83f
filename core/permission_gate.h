// Asked before a guarded action: true when whoever is at the console may do
// it (core/operator_role.h), `what` naming the action in the console's words
// ("Get Bright"). The main window supplies the gate, which tells the
// operator why when it says no; a view used on its own allows everything.
#pragma once

#include <functional>
#include <string_view>

#include "core/operator_role.h"

using PermissionGate = std::function<bool(Permission action, std::string_view what)>;

inline PermissionGate allowEverything()
{
    return [](Permission, std::string_view) { return true; };
}
