/*
 * Holds the session's patient. Ask runs the patient dialog prefilled with the current entry and
 * takes what was typed, unless it confirms the worklist patient unchanged. SelectProcedure
 * replaces the entry with a worklist step, a new series UID, a start time and a new image counter.
 * Both record to the audit trail without the patient's name.
 */
#include "archive_console/patient_session.h"

#include "archive_console/patient_dlg.h"
#include "archive_io/uid.h"

bool PatientSession::Ask(QWidget* owner)
{
    CPatientDlg dialog(owner);
    dialog.m_entry = m_entry;
    // Anything but OK leaves the session's entry untouched.
    if (CPatientDlg::runModal(dialog) != platform::kIdOk)
        return false;
    const PatientEntry& typed = dialog.m_entry;
    if (m_entry.procedure && !typed.anonymous && typed.name == m_entry.name
        && typed.id == m_entry.id)
        return true; // the worklist's patient, confirmed
    // The dialog's entry has no procedure, series or counter, so taking it ends the picked
    // procedure.
    m_entry = typed;
    m_pAudit->record("patient.selected", m_entry.anonymous ? "Anonymous" : "manual");
    return true;
}

void PatientSession::SelectProcedure(const archive::WorklistItem& item, const std::string& uidRoot)
{
    PatientEntry entry;
    entry.anonymous = false;
    entry.name = item.patientName;
    entry.id = item.patientId;
    entry.procedure = item;
    entry.seriesInstanceUid = archive::generateUid(uidRoot);
    entry.procedureStart = std::chrono::system_clock::now();
    // A new counter starting at 0, so copies of the previous entry go on counting on their own.
    entry.imagesMade = std::make_shared<int>(0);
    m_entry = entry;
    // The order and its study name the procedure; the patient's name never
    // enters the audit log.
    m_pAudit->record("procedure.selected",
                     "accession " + item.accessionNumber + " study " + item.studyInstanceUid);
}
