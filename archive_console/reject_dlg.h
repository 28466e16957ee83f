// The reject dialog (template 150, "Reject Image"): the reason for rejecting
// the current image from the fixed list, the operator's words (needed for
// "Other"), and the rejects counted so far. It validates the choice and
// hands it back; it keeps nothing itself. Control ids:
// resources/reject_dlg_ids.h. GUI thread only.
#pragma once

#include <QString>

#include <functional>

#include "archive_io/reject_reason.h"
#include "platform/dialog.h"

class CRejectDlg : public Dialog {
    Q_OBJECT
public:
    explicit CRejectDlg(QWidget* parent = nullptr);

    // Lists the reasons, selects m_rejection's, shows its text and m_strCounts.
    bool OnInitDialog() override;

    // 1: accepts a reason that checkRejection takes (else a message box
    // says what is wrong and the dialog stays).
    void OnOK();
    void OnCancel(); // 2

    // The rejection: set before running the dialog, read after it ended with OK.
    archive::Rejection m_rejection;
    // The rejects so far, as the dialog shows them ("Positioning 2, ...").
    QString m_strCounts;

    // How the dialog is run: DoModal unless a test put a driver in place
    // that works the controls and returns the code the dialog ended with.
    using ModalRunner = std::function<int(CRejectDlg&)>;
    static void setModalRunner(ModalRunner runner);
    static int runModal(CRejectDlg& dialog);

    // The code given to EndDialog (0 until the dialog ended).
    int endCode() const { return m_nEndCode; }

private:
    void endWith(int code);
    int m_nEndCode = 0;
};
