/*
 * Runs the patient dialog on the session's entry; only OK replaces it, and the audit names just
 * Anonymous or manual.
 */
#include "export/patient_session.h"

#include "export/patient_dlg.h"

bool PatientSession::Ask(QWidget* owner)
{
    CPatientDlg dialog(owner);
    dialog.m_entry = m_entry;
    if (CPatientDlg::runModal(dialog) != platform::kIdOk)
        return false;
    m_entry = dialog.m_entry;
    m_pAudit->record("patient.selected", m_entry.anonymous ? "Anonymous" : "manual");
    return true;
}
