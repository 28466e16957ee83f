// The archive settings dialog (template 141, "PACS Settings"): where images
// are sent and how they are made, as kept in "C:\DR_DATA\Archive.ini". It
// shows the settings in force, tests a connection with what is typed (a
// C-ECHO off the GUI thread; the result line goes to the event log and the
// button stays disabled while it runs) and saves. A host that is no host
// name or IP address and a port outside 1..65535 are refused with a message
// box, as is any other value a settings file cannot hold and TLS turned on
// without a trusted CA while the archive's certificate is to be verified. Opened from the
// window menu in the administrator view. Control ids:
// resources/pacs_settings_dlg_ids.h. GUI thread only.
#pragma once

#include <QString>

#include "archive_console/archive_link.h"
#include "archive_io/archive_settings.h"
#include "platform/dialog.h"

class CPacsSettingsDlg : public Dialog {
    Q_OBJECT
public:
    // `archive` must outlive the dialog.
    explicit CPacsSettingsDlg(ArchiveLink& archive, QWidget* parent = nullptr);

    // Shows the settings in force.
    bool OnInitDialog() override;

    void OnSave();           // 1: writes the file and puts the settings in force
    void OnCancel();         // 2
    void OnTestConnection(); // 1008

private:
    // The settings as typed over those in force; false with a message box
    // when the host or port is not acceptable.
    bool readControls(archive::ArchiveSettings& settings);

    ArchiveLink& m_archive;
};
