/*
 * Implements logging in and out on any Trail, and a shared trail that drops every record and
 * always reports the operator's role.
 */
#include "audit/audit_trail.h"

namespace audit {
namespace {

class DiscardingTrail final : public Trail {
public:
    void record(std::string_view, std::string_view, std::string_view) override { }
    void setUser(std::string_view, std::string_view) override { }
    std::string role() const override { return std::string(kOperator); }
};

} // namespace

void logIn(Trail& trail, std::string_view role, std::string_view id)
{
    trail.setUser(role, role);
    trail.record("login", id);
}

void logOut(Trail& trail)
{
    // Logging out while the operator already acts records nothing, so a second logOut in a row
    // adds no logout line.
    if (trail.role() == kOperator)
        return;
    trail.record("logout", "");
    trail.setUser(kOperator, kOperator);
}

Trail& discard()
{
    static DiscardingTrail trail;
    return trail;
}

} // namespace audit
