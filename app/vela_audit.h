// The audit trail of the console's command-line tasks (the window's own is
// opened by CVelaDlg): "C:\DR_DATA\Audit\audit.log" on drive C.
#pragma once

#include <string_view>

#include "audit/audit_trail.h"

// Records one event of an administrator's command-line task, by the
// administrator role. A log that cannot be opened is reported on stderr.
void auditCommandLine(std::string_view event, std::string_view object,
                      std::string_view outcome = audit::kSuccess);
