// Who is logged in at the console: nobody (the ordinary view, as at start),
// or an operator with a role, from a login until the next login, the User
// Mode "login" or the idle lock. The controls shown follow the role
// (app/admin_controls.h). GUI thread only.
#pragma once

#include <QString>

#include <optional>

#include "core/operator_role.h"

struct LoggedInOperator {
    QString name;
    OperatorRole role;
};

class OperatorSession {
public:
    void logIn(LoggedInOperator who) { m_operator = std::move(who); }
    void logOut() { m_operator.reset(); }
    const std::optional<LoggedInOperator>& current() const { return m_operator; }
    std::optional<OperatorRole> role() const
    {
        return m_operator ? std::optional<OperatorRole>(m_operator->role) : std::nullopt;
    }
    // Whether the operator logged in may do `action`; nobody may do a guarded one.
    bool allows(Permission action) const
    {
        return m_operator && roleAllows(m_operator->role, action);
    }

private:
    std::optional<LoggedInOperator> m_operator;
};
