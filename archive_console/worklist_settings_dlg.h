// The worklist settings dialog ("Worklist Settings"), beside the archive's
// and like it for administrators only: the worklist provider's host, port
// and AE title, this console's station AE title (the calling title, and the
// station the RIS schedules steps for), the modality and the time-out, kept
// in the [Worklist] section of "C:\DR_DATA\Archive.ini". "Test connection"
// asks the provider for today's steps of this station (off the GUI thread)
// and logs its answer; Save refuses what the file cannot hold with a
// message box. GUI thread only.
#pragma once

#include <QDialog>

#include "archive_console/archive_link.h"
#include "archive_console/worklist_task.h"
#include "archive_io/archive_settings.h"

class QLineEdit;
class QPushButton;

class WorklistSettingsDlg : public QDialog {
    Q_OBJECT
public:
    // `archive` and `log` must outlive the dialog.
    WorklistSettingsDlg(ArchiveLink& archive, EventLog& log, QWidget* parent = nullptr);

    bool OnSave();           // writes the file and puts the settings in force
    bool OnTestConnection(); // false when the values are refused or a test runs

    QLineEdit* hostEdit() const { return m_pHost; }
    QLineEdit* portEdit() const { return m_pPort; }
    QLineEdit* calledEdit() const { return m_pCalled; }
    QLineEdit* stationEdit() const { return m_pStation; }
    QLineEdit* modalityEdit() const { return m_pModality; }
    QLineEdit* timeoutEdit() const { return m_pTimeout; }
    QPushButton* testButton() const { return m_pTest; }

private:
    // The settings in force with the worklist's as typed; false with a
    // message box when a value is not acceptable.
    bool readControls(archive::ArchiveSettings& settings);

    ArchiveLink& m_archive;
    EventLog& m_log;
    WorklistTask m_task;
    QLineEdit* m_pHost = nullptr;
    QLineEdit* m_pPort = nullptr;
    QLineEdit* m_pCalled = nullptr;
    QLineEdit* m_pStation = nullptr;
    QLineEdit* m_pModality = nullptr;
    QLineEdit* m_pTimeout = nullptr;
    QPushButton* m_pTest = nullptr;
};
