// Folders that hold patient data or the audit trail: 0700 whatever the
// umask. Qt-free, so that the archive library and the audit log use it too.
#pragma once

#include <string>

#include "platform/status.h"

namespace files {

// Creates `folder` (a host path) and its missing parents owner-only, and
// makes an existing `folder` owner-only too (its parents keep their modes). The folder
// is created 0700 and only then narrowed by the umask, so it is never
// readable by others, not even for a moment. A failure's message names the
// folder. A symbolic link or a file in its place is refused.
platform::Status createOwnerOnlyFolder(const std::string& folder);

} // namespace files
