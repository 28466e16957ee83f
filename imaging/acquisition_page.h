// The Acquisition page (template 129): exposures, output file, corrections,
// rotation, progress; owner of the working, display and reference frames.
// Runs on the GUI thread.
#pragma once

#include <QString>

#include <cstdint>

#include "platform/dialog.h"
#include "zelvar_module.h"

class CVelaDlg;

class CAcquisition : public Dialog {
    Q_OBJECT
public:
    explicit CAcquisition(QWidget* parent = nullptr) : Dialog(129, parent) {}
    ~CAcquisition() override;

    bool OnInitDialog() override;

    // Commands.
    void OnAcquisition();   // 1014
    void OnResetUnit();     // 1015 "RESET"
    void OnNormalization(); // 1007
    void OnBrowse();        // 1013

    // Operations other parts call.
    ReadyCommandRecord GetReadyCommand();
    void ShowReadyCommand(const ReadyCommandRecord& record);
    void ShowProgress(int32_t done, int32_t total);
    void MedianFilter(uint8_t* frame, int radius);
    void ShowOption(uint32_t value);
    uint32_t ReadOptionClearF6();
    uint32_t ReadOptionSetF6();

    uint8_t* m_pImage = nullptr;   // 19,000,000 bytes
    uint8_t* m_pDisplay = nullptr; // 28,311,552 bytes
    uint8_t* m_pBright = nullptr;  // 19,000,000 bytes
    uint8_t* m_pDark = nullptr;    // 19,000,000 bytes
    bool m_bReady = false;
    QString m_strFolder;           // always ends with a separator
    int32_t m_nRotate = 0;         // 0..3

private:
    CVelaDlg& main();
};
