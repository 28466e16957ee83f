// The "Worklist" window: the scheduled procedure steps of the worklist
// provider (the settings' [Worklist]) for today and this station, or by
// patient name or id and a date range; a table sorted by any column;
// "Refresh" asks the provider again (off the GUI thread) and "Select" makes
// the chosen step the current procedure of the session, so that every image
// made next carries its patient, order and study. Opened from the main
// window's menu and the viewer's File menu. Nothing of the patient reaches
// the event log. GUI thread only.
#pragma once

#include <QDialog>

#include <vector>

#include "archive_console/archive_link.h"
#include "archive_console/patient_session.h"
#include "archive_console/worklist_task.h"
#include "archive_io/worklist_item.h"
#include "core/event_log.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class WorklistWindow : public QDialog {
    Q_OBJECT
public:
    // The columns of the table.
    enum Column {
        kPatientName,
        kPatientId,
        kBirthDate,
        kSex,
        kAccessionNumber,
        kRequestedProcedure,
        kScheduledTime,
        kColumnCount
    };

    // Everything given must outlive the window.
    WorklistWindow(ArchiveLink& archive, PatientSession& patient, EventLog& log,
                   QWidget* parent = nullptr);

    // "Refresh": asks the provider with the keys shown. False when no
    // provider is set (said in the status line) or a query runs.
    bool OnRefresh();
    // "Select": the step of the current row becomes the session's
    // procedure. False when no row is chosen.
    bool OnSelect();

    bool IsQuerying() const { return m_task.IsRunning(); }
    QTableWidget* table() const { return m_pTable; }
    QLineEdit* patientNameEdit() const { return m_pName; }
    QLineEdit* patientIdEdit() const { return m_pId; }
    QDateEdit* fromDate() const { return m_pFrom; }
    QDateEdit* toDate() const { return m_pTo; }
    QCheckBox* thisStationBox() const { return m_pThisStation; }
    QLabel* statusLine() const { return m_pStatus; }

private:
    archive::WorklistQuery queryShown() const;
    void showAnswer(const archive::WorklistAnswer& answer);

    ArchiveLink& m_archive;
    PatientSession& m_patient;
    EventLog& m_log;
    WorklistTask m_task;
    std::vector<archive::WorklistItem> m_items; // rows keep their index as data
    QLineEdit* m_pName = nullptr;
    QLineEdit* m_pId = nullptr;
    QDateEdit* m_pFrom = nullptr;
    QDateEdit* m_pTo = nullptr;
    QCheckBox* m_pThisStation = nullptr;
    QPushButton* m_pRefresh = nullptr;
    QTableWidget* m_pTable = nullptr;
    QLabel* m_pStatus = nullptr;
    QPushButton* m_pSelect = nullptr;
};
