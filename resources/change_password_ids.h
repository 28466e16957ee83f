// Control ids of the change-password dialog (template 142).
#pragma once

#include "platform/dialog_ids.h"

namespace change_password_ids {

inline constexpr int kIdChange = platform::kIdOk; // the default button
inline constexpr int kIdLater = platform::kIdCancel;
inline constexpr int kIdNewPassword = 1001;
inline constexpr int kIdConfirmPassword = 1002;

} // namespace change_password_ids
