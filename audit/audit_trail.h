// Where the console's subsystems report security-relevant events (a login,
// an export, a calibration file written, ...). The console hands each
// subsystem the audit log through this interface; tests hand in a recorder
// or nothing. Qt-free.
#pragma once

#include <string_view>

namespace audit {

// Outcomes as written in the log.
inline constexpr std::string_view kSuccess = "success";
inline constexpr std::string_view kFailure = "failure";

class Trail {
public:
    virtual ~Trail() = default;
    // Records `event` ("image.exported") on `object` (a file name, UIDs, an
    // accession number; never a patient's name) with its `outcome`. Who did
    // it is the trail's business. Any thread.
    virtual void record(std::string_view event, std::string_view object,
                        std::string_view outcome = kSuccess) = 0;
};

// A trail that keeps nothing: the default of a subsystem not handed one.
Trail& discard();

} // namespace audit
