// The result of an archive operation: the project's Status (platform/status.h),
// whose message names the file, folder or archive concerned.
#pragma once

#include "platform/status.h"

namespace archive {

using Status = platform::Status;

} // namespace archive
