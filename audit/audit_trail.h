// Where the console's subsystems report security-relevant events (a login,
// an export, a calibration file written, ...). The console hands each
// subsystem the audit log through this interface; tests hand in a recorder
// or nothing. Qt-free.
#pragma once

#include <string>
#include <string_view>

namespace audit {

// Outcomes as written in the log.
inline constexpr std::string_view kSuccess = "success";
inline constexpr std::string_view kFailure = "failure";
// Who works the console without logging in, and the administrator's role.
inline constexpr std::string_view kOperator = "operator";
inline constexpr std::string_view kAdministrator = "administrator";

class Trail {
public:
    virtual ~Trail() = default;
    // Records `event` ("image.exported") on `object` (a file name, UIDs, an
    // accession number; never a patient's name) with its `outcome`. Who did
    // it is the trail's business. Any thread.
    virtual void record(std::string_view event, std::string_view object,
                        std::string_view outcome = kSuccess) = 0;
    // Who the following records are by, and the role they act in.
    virtual void setUser(std::string_view user, std::string_view role) = 0;
    virtual std::string role() const = 0;
};

// `id` logged in with `role`: recorded, and the following records are theirs.
// (Until there are accounts the user is the role's name.)
void logIn(Trail& trail, std::string_view role, std::string_view id);
// Back to the operator; a logout is recorded when someone else was logged in.
void logOut(Trail& trail);

// A trail that keeps nothing: the default of a subsystem not handed one.
Trail& discard();

} // namespace audit
