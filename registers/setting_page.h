// The Setting page (template 133): shows and edits the register set, and holds
// the Network Setting frame (Connect, Disconnect, Reset, Initial, Set Network).
// Runs on the GUI thread.
#pragma once

#include "platform/dialog.h"
#include "registers/register_words.h"
#include "zelvar_module.h"

class CVelaDlg;

class CSetting : public Dialog {
    Q_OBJECT
public:
    explicit CSetting(QWidget* parent = nullptr) : Dialog(133, parent) { }

    bool OnInitDialog() override; // registers/setting_page.cpp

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

    // Decodes each word through the module and shows it.
    void ShowRegisterWords(const RegisterWords& words);
    // Reads each record and encodes it through the module; keeps the EL record read.
    RegisterWords ReadRegisterWords();
    ELTimingRecord m_lastELTiming{};

    // Network Setting frame (detector/connection_control.cpp, detector/network_dlg.cpp).
    void OnConnect();    // 1038
    void OnDisconnect(); // 1022
    void OnReset();      // 1023
    void OnInitial();    // 1025
    void OnSetNetwork(); // 1024

private:
    CVelaDlg& main();
};
