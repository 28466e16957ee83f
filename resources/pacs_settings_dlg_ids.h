// Control ids of the archive settings dialog (template 141).
#pragma once

#include "platform/dialog_ids.h"

namespace pacs_settings_dlg_ids {

// Save and Cancel reuse the platform's OK and Cancel ids. The remaining ids, 1000 to 1013, belong
// to this dialog and repeat numbers that other dialogs use.
inline constexpr int kIdSave = platform::kIdOk;
inline constexpr int kIdCancel = platform::kIdCancel;
inline constexpr int kIdHost = 1000;
inline constexpr int kIdPort = 1001;
inline constexpr int kIdCalledAeTitle = 1002;
inline constexpr int kIdCallingAeTitle = 1003;
inline constexpr int kIdTimeout = 1004;
inline constexpr int kIdPixelSpacing = 1005;
inline constexpr int kIdUidRoot = 1006;
inline constexpr int kIdAutoSend = 1007;
inline constexpr int kIdTestConnection = 1008;
// The TLS controls take 1009 to 1013, after the connection test button.
inline constexpr int kIdTls = 1009;
inline constexpr int kIdTlsCertificate = 1010;
inline constexpr int kIdTlsPrivateKey = 1011;
inline constexpr int kIdTlsTrustedCa = 1012;
inline constexpr int kIdTlsVerifyPeer = 1013;

} // namespace pacs_settings_dlg_ids
