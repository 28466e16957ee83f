// Control ids of the reject dialog (template 150).
#pragma once

#include "platform/dialog_ids.h"

namespace reject_dlg_ids {

inline constexpr int kIdOk = platform::kIdOk;
inline constexpr int kIdCancel = platform::kIdCancel;
inline constexpr int kIdReason = 1000;
inline constexpr int kIdText = 1001;
inline constexpr int kIdCounts = 1002;

} // namespace reject_dlg_ids
