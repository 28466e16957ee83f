// Where the option mask and the ready command are shown and read: the
// Acquisition page's hidden "F0".."F7" boxes and ready-command lists. The
// register commands, the connection control and the calibration captures
// program the detector with what this view holds. GUI thread only.
#pragma once

#include <cstdint>

#include "zelvar_module.h"

class RegisterOptionView {
public:
    // Bit i checks (1) or clears (0) box "Fi".
    virtual void ShowOption(uint32_t value) = 0;
    // Clear or set "F6" first (it then stays so) and return the mask of the
    // checked boxes: F6 asks for a frame without exposure, which only dark
    // and initialisation frames want.
    virtual uint32_t ReadOptionClearF6() = 0;
    virtual uint32_t ReadOptionSetF6() = 0;
    // The ready command an exposure sends.
    virtual ReadyCommandRecord GetReadyCommand() = 0;
    // Selects the record's indexes in the ready-command lists.
    virtual void ShowReadyCommand(const ReadyCommandRecord& record) = 0;

protected:
    ~RegisterOptionView() = default;
};
