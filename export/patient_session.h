// The patient of this session: what the operator last entered in the
// patient dialog, in memory only, so that the next export proposes it and
// automatic sending uses it. Anonymous until a patient is entered.
// GUI thread only.
#pragma once

#include "audit/audit_trail.h"
#include "export/patient_entry.h"

class QWidget;

class PatientSession {
public:
    // Asks for the patient of an export, proposing the last entry. True when
    // the operator confirmed; the entry is then the session's.
    bool Ask(QWidget* owner);

    const PatientEntry& current() const { return m_entry; }
    void set(const PatientEntry& entry) { m_entry = entry; }
    // Where a patient set is recorded (never who); must outlive the session.
    void setAuditTrail(audit::Trail& trail) { m_pAudit = &trail; }

private:
    PatientEntry m_entry;
    audit::Trail* m_pAudit = &audit::discard();
};
