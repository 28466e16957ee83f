// Control ids of the login dialog (template 136).
#pragma once

#include "platform/dialog_ids.h"

namespace login_ids {

inline constexpr int kIdLogin = platform::kIdOk;  // the default button
inline constexpr int kIdAdministratorMode = 1066; // first of the mode radio group
inline constexpr int kIdUserMode = 1067;
inline constexpr int kIdID = 1069;
inline constexpr int kIdPW = 1068; // password edit
inline constexpr int kIdCancel = 1070;

} // namespace login_ids
