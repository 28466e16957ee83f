// The Setting page (template 133): shows and edits the register set, and
// holds the Network Setting frame, whose buttons the connection control
// (detector/connection_control.h) serves. The page keeps no register values
// of its own; between a show and the next read the controls are the only
// store. Runs on the GUI thread.
#pragma once

#include "platform/dialog.h"
#include "registers/register_words.h"
#include "zelvar_module.h"

class CSetting : public Dialog {
    Q_OBJECT
public:
    explicit CSetting(QWidget* parent = nullptr);

    // Proposes the detector's address and port and shows the default words.
    bool OnInitDialog() override;

    // Show applies the show limits to the record itself, then fills the controls.
    void ShowGateMode(GateModeRecord& record);
    void ShowGateTimingValue(GateTimingValueRecord& record);
    void ShowGateTiming(GateTimingRecord& record);
    void ShowReadyTiming(ReadyTimingRecord& record);
    void ShowELTiming(ELTimingRecord& record);
    void ShowChargeTiming(ChargeTimingRecord& record);
    void ShowIRCustom(IRCustomRecord& record);

    // Read parses the controls, applies the read limits, shows the result and returns it.
    GateModeRecord ReadGateMode();
    GateTimingValueRecord ReadGateTimingValue();
    GateTimingRecord ReadGateTiming();
    ReadyTimingRecord ReadReadyTiming();
    ELTimingRecord ReadELTiming();
    ChargeTimingRecord ReadChargeTiming();
    IRCustomRecord ReadIRCustom();

    // Decodes each word and shows it; a word of all ones shows the zero record.
    void ShowRegisterWords(const RegisterWords& words);
    // Reads each record and encodes it; keeps the EL record read, for Write
    // Register's check of the pulse against its period.
    RegisterWords ReadRegisterWords();
    ELTimingRecord m_lastELTiming{};
};
