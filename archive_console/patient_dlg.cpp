/*
 * Implements the patient dialog. The caller fills m_entry and runs the dialog through runModal,
 * which uses a replaceable static runner. OnInitDialog copies the entry into the controls. OnOK
 * builds a new entry from the controls, checks a named patient with the DICOM image info check,
 * and stores it only when it passes. endWith records the end code so that endCode can report it
 * after the dialog closes.
 */
#include "archive_console/patient_dlg.h"

#include "archive_io/dicom_image_info.h"
#include "platform/services.h"
#include "resources/dialog_templates.h"
#include "resources/patient_dlg_ids.h"

using namespace patient_dlg_ids;

namespace {

CPatientDlg::ModalRunner& modalRunner()
{
    // A function-local static, so one runner is shared by every dialog and exists from its first
    // use.
    static CPatientDlg::ModalRunner runner = [](CPatientDlg& dialog) { return dialog.DoModal(); };
    return runner;
}

// Why a DICOM file could not hold the name and ID; empty when it can.
QString patientProblem(const PatientEntry& entry)
{
    if (entry.name.empty() || entry.id.empty())
        return QStringLiteral("Enter the patient's name and ID, or check \"Anonymous\".");
    archive::DicomImageInfo info;
    info.patientName = entry.name;
    info.patientId = entry.id;
    info.studyInstanceUid = info.seriesInstanceUid = info.sopInstanceUid = "1.2"; // not in question
    const archive::Status check = archive::checkDicomImageInfo(info);
    return check.ok() ? QString()
                      : QStringLiteral("The patient cannot be written: %1.")
                            .arg(QString::fromStdString(check.message()));
}

} // namespace

CPatientDlg::CPatientDlg(QWidget* parent) : Dialog(dialogTemplate140(), parent) { }

void CPatientDlg::setModalRunner(ModalRunner runner)
{
    // Passing an empty runner puts DoModal back, which undoes a test driver.
    modalRunner() = runner ? std::move(runner)
                           : ModalRunner([](CPatientDlg& dialog) { return dialog.DoModal(); });
}

int CPatientDlg::runModal(CPatientDlg& dialog)
{
    return modalRunner()(dialog);
}

bool CPatientDlg::OnInitDialog()
{
    OnCommand(kIdOk, [this] { OnOK(); });
    OnCommand(kIdCancel, [this] { OnCancel(); });
    OnCommand(kIdAnonymous, [this] { OnAnonymous(); });
    // Reset so endCode reads 0 while the same object is run again.
    m_nEndCode = 0;
    SetDlgItemText(kIdPatientName, QString::fromStdString(m_entry.name));
    SetDlgItemText(kIdPatientId, QString::fromStdString(m_entry.id));
    SetCheck(kIdAnonymous, m_entry.anonymous);
    // Applies the greying for the check state just set, since setting the check does not run the
    // handler.
    OnAnonymous();
    return true;
}

void CPatientDlg::OnOK()
{
    PatientEntry entry;
    entry.anonymous = IsChecked(kIdAnonymous);
    // An anonymous entry keeps an empty name and ID and drops whatever was typed.
    if (!entry.anonymous) {
        entry.name = GetDlgItemText(kIdPatientName).trimmed().toStdString();
        entry.id = GetDlgItemText(kIdPatientId).trimmed().toStdString();
        if (const QString problem = patientProblem(entry); !problem.isEmpty()) {
            AfxMessage(this, problem);
            return;
        }
    }
    // m_entry changes only after the checks pass, so an OK that was refused keeps the previous
    // entry.
    m_entry = entry;
    endWith(kIdOk);
}

void CPatientDlg::OnCancel()
{
    endWith(kIdCancel);
}

void CPatientDlg::OnAnonymous()
{
    const bool anonymous = IsChecked(kIdAnonymous);
    EnableItem(kIdPatientName, !anonymous);
    EnableItem(kIdPatientId, !anonymous);
}

void CPatientDlg::endWith(int code)
{
    m_nEndCode = code;
    EndDialog(code);
}
