// Control ids of the network settings dialog (template 132).
#pragma once

#include "platform/dialog_ids.h"

namespace network_dlg_ids {

inline constexpr int kIdOk = platform::kIdOk;
inline constexpr int kIdCancel = platform::kIdCancel;
inline constexpr int kIdDhcp = 1009; // hidden check box
inline constexpr int kIdIPAddress = 1036;
inline constexpr int kIdSubnetMask = 1037;
inline constexpr int kIdGateway = 1038;
inline constexpr int kIdDNSServer = 1039;
inline constexpr int kIdPort = 1065;

} // namespace network_dlg_ids
