/*
 * Shows an image's rejection for editing and hands it back. OnInitDialog lists
 * archive::rejectReasons() and selects m_rejection's reason. OnOK builds a Rejection from the list
 * index and the trimmed text, and stores it only once archive::checkRejection accepts it. OnCancel
 * ends with kIdCancel and leaves m_rejection as it was set. The dialog is shown through a
 * replaceable static runner reached by runModal.
 */
#include "archive_console/reject_dlg.h"

#include "platform/services.h"
#include "resources/dialog_templates.h"
#include "resources/reject_dlg_ids.h"

using namespace reject_dlg_ids;

namespace {

CRejectDlg::ModalRunner& modalRunner()
{
    // The runner is a function-local static, so it exists on first use, and each setModalRunner
    // call replaces it for every dialog.
    static CRejectDlg::ModalRunner runner = [](CRejectDlg& dialog) { return dialog.DoModal(); };
    return runner;
}

} // namespace

CRejectDlg::CRejectDlg(QWidget* parent) : Dialog(dialogTemplate150(), parent) { }

void CRejectDlg::setModalRunner(ModalRunner runner)
{
    // An empty function puts the DoModal runner back rather than leaving a runner that cannot be
    // called.
    modalRunner() = runner ? std::move(runner)
                           : ModalRunner([](CRejectDlg& dialog) { return dialog.DoModal(); });
}

int CRejectDlg::runModal(CRejectDlg& dialog)
{
    return modalRunner()(dialog);
}

bool CRejectDlg::OnInitDialog()
{
    OnCommand(kIdOk, [this] { OnOK(); });
    OnCommand(kIdCancel, [this] { OnCancel(); });
    m_nEndCode = 0;
    // The selection stays 0, the first entry, when no listed reason equals m_rejection.reason.
    int selected = 0;
    for (const archive::RejectReasonInfo& info : archive::rejectReasons()) {
        const int index = AddString(
            kIdReason, QString::fromUtf8(info.label.data(), qsizetype(info.label.size())));
        if (info.reason == m_rejection.reason)
            selected = index;
    }
    SetCurSel(kIdReason, selected);
    SetDlgItemText(kIdText, QString::fromStdString(m_rejection.text));
    SetDlgItemText(kIdCounts, m_strCounts);
    return true;
}

void CRejectDlg::OnOK()
{
    const auto reasons = archive::rejectReasons();
    const int index = GetCurSel(kIdReason);
    if (index < 0 || std::size_t(index) >= reasons.size()) {
        AfxMessage(this, QStringLiteral("Choose the reason for rejecting the image."));
        return;
    }
    const archive::Rejection rejection{reasons[std::size_t(index)].reason,
                                       GetDlgItemText(kIdText).trimmed().toStdString()};
    if (const archive::Status valid = archive::checkRejection(rejection); !valid.ok()) {
        AfxMessage(this,
                   QStringLiteral("The image cannot be rejected so: %1.")
                       .arg(QString::fromStdString(valid.message())));
        return;
    }
    m_rejection = rejection;
    endWith(kIdOk);
}

void CRejectDlg::OnCancel()
{
    endWith(kIdCancel);
}

void CRejectDlg::endWith(int code)
{
    m_nEndCode = code;
    EndDialog(code);
}
