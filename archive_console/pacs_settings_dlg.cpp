/*
 * Backs the archive settings dialog. OnInitDialog wires the three commands and fills every control
 * from the ArchiveLink's settings in force. readControls builds a complete ArchiveSettings by
 * starting from those settings and overwriting each field with what was typed, refusing only an
 * unacceptable host or port. OnSave passes the result to SaveSettings and closes only when that
 * succeeds. OnTestConnection reads the controls the same way and starts the link's test with the
 * typed connection part, keeping the button disabled until the test calls back.
 */
#include "archive_console/pacs_settings_dlg.h"

#include "archive_io/pacs_connection.h"
#include "platform/services.h"
#include "resources/dialog_templates.h"
#include "resources/pacs_settings_dlg_ids.h"

using namespace pacs_settings_dlg_ids;

namespace {

// The valid TCP port range without 0, so the uint16_t cast in readControls cannot truncate once
// the check has passed.
constexpr int kLowestPort = 1;
constexpr int kHighestPort = 65535;

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

} // namespace

CPacsSettingsDlg::CPacsSettingsDlg(ArchiveLink& archive, QWidget* parent)
    : Dialog(dialogTemplate141(), parent), m_archive(archive)
{
}

bool CPacsSettingsDlg::OnInitDialog()
{
    OnCommand(kIdSave, [this] { OnSave(); });
    OnCommand(kIdCancel, [this] { OnCancel(); });
    OnCommand(kIdTestConnection, [this] { OnTestConnection(); });

    const archive::ArchiveSettings& s = m_archive.settings();
    SetDlgItemText(kIdHost, text(s.pacs.host));
    SetDlgItemInt(kIdPort, s.pacs.port);
    SetDlgItemText(kIdCalledAeTitle, text(s.pacs.calledAeTitle));
    SetDlgItemText(kIdCallingAeTitle, text(s.pacs.callingAeTitle));
    SetDlgItemInt(kIdTimeout, s.pacs.timeoutSeconds);
    // Ten significant digits instead of the default six, so a spacing such as 0.1234567 is shown
    // in full and saved back unchanged.
    SetDlgItemText(kIdPixelSpacing, QString::number(s.pixelSpacingMm, 'g', 10));
    SetDlgItemText(kIdUidRoot, text(s.uidRoot));
    SetCheck(kIdAutoSend, s.autoSend);
    SetCheck(kIdTls, s.pacs.tls.enabled);
    SetDlgItemText(kIdTlsCertificate, text(s.pacs.tls.certificate));
    SetDlgItemText(kIdTlsPrivateKey, text(s.pacs.tls.privateKey));
    SetDlgItemText(kIdTlsTrustedCa, text(s.pacs.tls.trustedCa));
    SetCheck(kIdTlsVerifyPeer, s.pacs.tls.verifyPeer);
    // A test started from an earlier opening may still run.
    EnableItem(kIdTestConnection, !m_archive.IsTesting());
    return true;
}

bool CPacsSettingsDlg::readControls(archive::ArchiveSettings& s)
{
    // Starting from the settings in force keeps every field that has no control in this dialog.
    s = m_archive.settings();
    const std::string host = GetDlgItemText(kIdHost).trimmed().toStdString();
    // Blank is allowed: no archive, the images wait in the queue.
    if (!host.empty() && !archive::isValidHost(host)) {
        AfxMessage(this, QStringLiteral("The archive host must be a host name or an IP address."));
        return false;
    }
    bool isNumber = false;
    // The ok flag means blank or non-numeric text is refused rather than read as 0. For example,
    // "8080 " reads as 8080, while "70000" is refused.
    const int port = GetDlgItemText(kIdPort).trimmed().toInt(&isNumber);
    if (!isNumber || port < kLowestPort || port > kHighestPort) {
        AfxMessage(this, QStringLiteral("The archive port must be a number from 1 to 65535."));
        return false;
    }
    s.pacs.host = host;
    s.pacs.port = static_cast<std::uint16_t>(port);
    s.pacs.calledAeTitle = GetDlgItemText(kIdCalledAeTitle).trimmed().toStdString();
    s.pacs.callingAeTitle = GetDlgItemText(kIdCallingAeTitle).trimmed().toStdString();
    // Text that is no number reads as 0, which the settings refuse.
    s.pacs.timeoutSeconds = GetDlgItemText(kIdTimeout).trimmed().toInt();
    // A spacing that is no number reads as 0; no check is made here.
    s.pixelSpacingMm = GetDlgItemText(kIdPixelSpacing).trimmed().toDouble();
    s.uidRoot = GetDlgItemText(kIdUidRoot).trimmed().toStdString();
    s.autoSend = IsChecked(kIdAutoSend);
    s.pacs.tls.enabled = IsChecked(kIdTls);
    s.pacs.tls.certificate = GetDlgItemText(kIdTlsCertificate).trimmed().toStdString();
    s.pacs.tls.privateKey = GetDlgItemText(kIdTlsPrivateKey).trimmed().toStdString();
    s.pacs.tls.trustedCa = GetDlgItemText(kIdTlsTrustedCa).trimmed().toStdString();
    s.pacs.tls.verifyPeer = IsChecked(kIdTlsVerifyPeer);
    return true;
}

void CPacsSettingsDlg::OnSave()
{
    archive::ArchiveSettings settings;
    if (!readControls(settings))
        return;
    const archive::Status saved = m_archive.SaveSettings(settings);
    // On failure the dialog stays open with the typed values, so the operator can correct them.
    if (!saved.ok()) {
        AfxMessage(this, QString::fromStdString(saved.message()));
        return;
    }
    EndDialog(kIdSave);
}

void CPacsSettingsDlg::OnCancel()
{
    EndDialog(kIdCancel);
}

void CPacsSettingsDlg::OnTestConnection()
{
    archive::ArchiveSettings settings;
    if (!readControls(settings))
        return;
    // TestConnection returning true means a test started, and only then is the button disabled.
    // The callback enables it again whatever the result, since the bool is ignored.
    if (m_archive.TestConnection(settings.pacs, this,
                                 [this](bool) { EnableItem(kIdTestConnection, true); }))
        EnableItem(kIdTestConnection, false);
}
