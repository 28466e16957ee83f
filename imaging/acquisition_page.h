// The Acquisition page (template 129): exposures, output file, corrections,
// rotation, progress; owner of the working, display and reference frames.
#pragma once

#include <cstdint>

#include "platform/dialog.h"

class CAcquisition : public Dialog {
    Q_OBJECT
public:
    explicit CAcquisition(QWidget* parent = nullptr) : Dialog(129, parent) {}

    uint8_t* m_pImage = nullptr;
    uint8_t* m_pDisplay = nullptr;
    uint8_t* m_pBright = nullptr;
    uint8_t* m_pDark = nullptr;
    bool m_bReady = false;
};
