// The patient dialog (template 140, "Patient"): the patient's name and ID
// for a DICOM export or a send, or "Anonymous" (the file then gets a
// generated id). It validates what was typed and hands the entry back; it
// keeps nothing itself. Control ids: resources/patient_dlg_ids.h. GUI thread only.
#pragma once

#include <functional>

#include "archive_console/patient_entry.h"
#include "platform/dialog.h"

class CPatientDlg : public Dialog {
    Q_OBJECT
public:
    explicit CPatientDlg(QWidget* parent = nullptr);

    // Shows m_entry.
    bool OnInitDialog() override;

    // 1: accepts "Anonymous", or a name and an ID that a DICOM file can hold
    // (else a message box says what is wrong and the dialog stays).
    void OnOK();
    void OnCancel();    // 2
    void OnAnonymous(); // 1002: a checked box greys out name and ID

    // The entry: set before running the dialog, read after it ended with OK.
    PatientEntry m_entry;

    // How the dialog is run: DoModal unless a test put a driver in place
    // that works the controls and returns the code the dialog ended with.
    using ModalRunner = std::function<int(CPatientDlg&)>;
    static void setModalRunner(ModalRunner runner);
    static int runModal(CPatientDlg& dialog);

    // The code given to EndDialog (0 until the dialog ended).
    int endCode() const { return m_nEndCode; }

private:
    void endWith(int code);
    int m_nEndCode = 0;
};
