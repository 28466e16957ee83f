// Control ids of the patient dialog (template 140).
#pragma once

#include "platform/dialog_ids.h"

namespace patient_dlg_ids {

inline constexpr int kIdOk = platform::kIdOk;
inline constexpr int kIdCancel = platform::kIdCancel;
inline constexpr int kIdPatientName = 1000;
inline constexpr int kIdPatientId = 1001;
inline constexpr int kIdAnonymous = 1002;

} // namespace patient_dlg_ids
