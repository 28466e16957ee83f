// Control ids of the About box (template 100).
#pragma once

#include "platform/dialog_ids.h"

namespace about_ids {

inline constexpr int kIdOk = platform::kIdOk;
inline constexpr int kIdVersion = 1000; // "Version ..., build ..."

} // namespace about_ids
