// The patient of this session: the scheduled procedure step last picked from
// the worklist, or what the operator last entered in the patient dialog, in
// memory only, so that the next export proposes it and automatic sending
// uses it. Anonymous until a patient is entered or a step picked.
// GUI thread only.
#pragma once

#include <string>

#include "archive_console/patient_entry.h"
#include "archive_io/worklist_item.h"
#include "audit/audit_trail.h"

class QWidget;

class PatientSession {
public:
    // Asks for the patient of an export, proposing the last entry. True when
    // the operator confirmed; the entry is then the session's. A picked
    // procedure stays when its patient is confirmed unchanged; a patient
    // typed over it makes a manual entry.
    bool Ask(QWidget* owner);

    // The step picked in the Worklist window becomes the session's patient
    // and procedure, with a new series under `uidRoot` (a root that
    // archive::checkUidRoot accepted).
    void SelectProcedure(const archive::WorklistItem& item, const std::string& uidRoot);

    const PatientEntry& current() const { return m_entry; }
    void set(const PatientEntry& entry) { m_entry = entry; }
    // Where a patient set is recorded (never who); must outlive the session.
    void setAuditTrail(audit::Trail& trail) { m_pAudit = &trail; }

private:
    PatientEntry m_entry;
    audit::Trail* m_pAudit = &audit::discard();
};
