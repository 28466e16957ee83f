// The Setting page: the register records shown in and read from the page's
// controls, with the limits the detector's timing logic can take.
//
// The page keeps no register values of its own; between a show and the next
// read the controls are the only store. Typing has no effect until the page
// is read, and a read never refuses input: it limits and shows what it read.
#include "registers/setting_page.h"

#include <cassert>
#include <cstdint>

#include "app/vela_app.h"
#include "app/vela_dlg.h"
#include "registers/setting_ids.h"

using namespace setting_ids;

namespace {

// Largest values the detector's timing logic takes for each field.
constexpr int32_t kMaxCpvWidth = 8192;      // CPVCAP, CPVRDY (us)
constexpr int32_t kMaxExposePeriod = 16385; // EXPPER (ms)
constexpr int32_t kMaxCpvToCpvShown = 256;  // CPVtoCPV as the detector may report it
constexpr int32_t kMaxCpvToCpvRead = 255;   // CPVtoCPV as the operator may set it
constexpr int32_t kMaxMilliseconds10Bit = 1023;
constexpr int32_t kMaxByte = 255;
constexpr int32_t kMaxReadyTimeShown = 0x3FFF; // 16383
constexpr int32_t kMaxReadyTimeRead = 16385;

void limitAbove(int32_t& value, int32_t maximum)
{
    if (value > maximum)
        value = maximum;
}

// A counter that must run at least once: 0 or less becomes 1.
void limitAtLeastOne(int32_t& value)
{
    if (value <= 0)
        value = 1;
}

// A ready time of 0 is not allowed; negative values pass unchanged.
void limitNotZero(int32_t& value)
{
    if (value == 0)
        value = 1;
}

} // namespace

CVelaDlg& CSetting::main()
{
    CVelaDlg* window = CVelaApp::mainWindow();
    assert(window != nullptr);
    return *window;
}

bool CSetting::OnInitDialog()
{
    Dialog::OnInitDialog();

    OnCommand(kIdConnect, [this] { OnConnect(); });
    OnCommand(kIdDisconnect, [this] { OnDisconnect(); });
    OnCommand(kIdReset, [this] { OnReset(); });
    OnCommand(kIdInitial, [this] { OnInitial(); });
    OnCommand(kIdSetNetwork, [this] { OnSetNetwork(); });

    SetDlgItemText(kIdIpAddress, QStringLiteral("192.168.3.121"));
    SetDlgItemText(kIdPort, QStringLiteral("7000"));
    // The default IRCustom word shown below replaces this.
    SetDlgItemText(kIdDetectorReadyTime, QStringLiteral("1000"));

    CVelaDlg& window = main();
    RegisterWords defaults;
    defaults.GateMode = window.GateMode;
    defaults.GateTimingValue = window.GateTimingValue;
    defaults.GateTiming = window.GateTiming;
    defaults.ReadyTiming = window.ReadyTiming;
    defaults.ELTiming = window.ELTiming;
    defaults.ChargeTiming = window.ChargeTiming;
    defaults.IRCustom = window.IRCustom;
    ShowRegisterWords(defaults);
    return true;
}

// --- show: limit the record itself, then fill the controls ---

void CSetting::ShowGateMode(GateModeRecord& record)
{
    SetCurSel(kIdLineOutputMode, record.lineOutputMode);
    SetCurSel(kIdShiftDirection, record.shiftDirection);
    SetCurSel(kIdOperationMode, record.operationMode);
    SetCurSel(kIdSimulationMode, record.simulationMode);
    SetCurSel(kIdRoicControlBuf, record.roicControlBuf);
    SetCurSel(kIdClockSpeed, record.clockSpeed);
    SetCurSel(kIdEosSequence, record.eosSequence);
    SetCurSel(kIdEosdnTiming, record.eosdnTiming);
    SetCurSel(kIdAmpInput, record.ampInput);
    SetCurSel(kIdFilterFrequency, record.filterFrequency);
    SetCurSel(kIdFeedbackCap, record.feedbackCap);
}

void CSetting::ShowGateTimingValue(GateTimingValueRecord& record)
{
    limitAbove(record.cpvCap, kMaxCpvWidth);
    limitAbove(record.cpvRdy, kMaxCpvWidth);
    SetDlgItemInt(kIdCpvCap, record.cpvCap);
    SetDlgItemInt(kIdCpvRdy, record.cpvRdy);
}

void CSetting::ShowGateTiming(GateTimingRecord& record)
{
    limitAbove(record.exposePeriod, kMaxExposePeriod);
    limitAtLeastOne(record.cpvToCpv);
    limitAbove(record.cpvToCpv, kMaxCpvToCpvShown);
    SetDlgItemInt(kIdExposePeriod, record.exposePeriod);
    SetDlgItemInt(kIdSh1, record.sh1);
    SetDlgItemInt(kIdCpvToCpv, record.cpvToCpv);
}

void CSetting::ShowReadyTiming(ReadyTimingRecord& record)
{
    limitAtLeastOne(record.transmitStartVLine);
    limitAtLeastOne(record.elToRdy);
    limitAbove(record.elToRdy, kMaxMilliseconds10Bit);
    SetDlgItemInt(kIdTransmitStartVLine, record.transmitStartVLine);
    SetDlgItemInt(kIdElToRdy, record.elToRdy);
}

void CSetting::ShowELTiming(ELTimingRecord& record)
{
    limitAbove(record.elPulseWidth, kMaxMilliseconds10Bit);
    limitAbove(record.elPeriod, kMaxMilliseconds10Bit);
    SetCurSel(kIdElControl, record.elControl);
    SetDlgItemInt(kIdElPulseWidth, record.elPulseWidth);
    SetDlgItemInt(kIdElPeriod, record.elPeriod);
}

void CSetting::ShowChargeTiming(ChargeTimingRecord& record)
{
    limitAtLeastOne(record.gateScanInterval);
    limitAbove(record.gateScanInterval, kMaxMilliseconds10Bit);
    limitAtLeastOne(record.gateLoop);
    limitAbove(record.gateLoop, kMaxByte);
    limitAtLeastOne(record.sh0);
    limitAbove(record.sh0, kMaxByte);
    SetDlgItemInt(kIdGateScanInterval, record.gateScanInterval);
    SetDlgItemInt(kIdGateLoop, record.gateLoop);
    SetDlgItemInt(kIdSh0, record.sh0);
}

void CSetting::ShowIRCustom(IRCustomRecord& record)
{
    limitAbove(record.detectorReadyTime, kMaxReadyTimeShown);
    limitNotZero(record.detectorReadyTime);
    SetCurSel(kIdDetectorReady, record.detectorReady);
    SetDlgItemInt(kIdDetectorReadyTime, record.detectorReadyTime);
}

// --- read: parse, limit, show the limited values, return them ---
// Where a read limit is looser than the show limit (CPVtoCPV's lower bound is
// the same, Detector Ready Time's upper bound is not), the show that follows
// has the last word, so the page and the returned record always agree.

GateModeRecord CSetting::ReadGateMode()
{
    GateModeRecord record{};
    record.lineOutputMode = GetCurSel(kIdLineOutputMode);
    record.shiftDirection = GetCurSel(kIdShiftDirection);
    record.operationMode = GetCurSel(kIdOperationMode);
    record.simulationMode = GetCurSel(kIdSimulationMode);
    record.roicControlBuf = GetCurSel(kIdRoicControlBuf);
    record.clockSpeed = GetCurSel(kIdClockSpeed);
    record.eosSequence = GetCurSel(kIdEosSequence);
    record.eosdnTiming = GetCurSel(kIdEosdnTiming);
    record.ampInput = GetCurSel(kIdAmpInput);
    record.filterFrequency = GetCurSel(kIdFilterFrequency);
    record.feedbackCap = GetCurSel(kIdFeedbackCap);
    ShowGateMode(record);
    return record;
}

GateTimingValueRecord CSetting::ReadGateTimingValue()
{
    GateTimingValueRecord record{};
    record.cpvCap = GetDlgItemInt(kIdCpvCap);
    record.cpvRdy = GetDlgItemInt(kIdCpvRdy);
    limitAbove(record.cpvCap, kMaxCpvWidth);
    limitAbove(record.cpvRdy, kMaxCpvWidth);
    ShowGateTimingValue(record);
    return record;
}

GateTimingRecord CSetting::ReadGateTiming()
{
    GateTimingRecord record{};
    record.exposePeriod = GetDlgItemInt(kIdExposePeriod);
    record.sh1 = GetDlgItemInt(kIdSh1);
    record.cpvToCpv = GetDlgItemInt(kIdCpvToCpv);
    limitAbove(record.exposePeriod, kMaxExposePeriod);
    limitAtLeastOne(record.cpvToCpv);
    limitAbove(record.cpvToCpv, kMaxCpvToCpvRead);
    ShowGateTiming(record);
    return record;
}

ReadyTimingRecord CSetting::ReadReadyTiming()
{
    ReadyTimingRecord record{};
    record.transmitStartVLine = GetDlgItemInt(kIdTransmitStartVLine);
    record.elToRdy = GetDlgItemInt(kIdElToRdy);
    limitAtLeastOne(record.transmitStartVLine);
    limitAtLeastOne(record.elToRdy);
    limitAbove(record.elToRdy, kMaxMilliseconds10Bit);
    ShowReadyTiming(record);
    return record;
}

ELTimingRecord CSetting::ReadELTiming()
{
    ELTimingRecord record{};
    record.elControl = GetCurSel(kIdElControl);
    record.elPulseWidth = GetDlgItemInt(kIdElPulseWidth);
    record.elPeriod = GetDlgItemInt(kIdElPeriod);
    limitAbove(record.elPulseWidth, kMaxMilliseconds10Bit);
    limitAbove(record.elPeriod, kMaxMilliseconds10Bit);
    ShowELTiming(record);
    return record;
}

ChargeTimingRecord CSetting::ReadChargeTiming()
{
    ChargeTimingRecord record{};
    record.gateScanInterval = GetDlgItemInt(kIdGateScanInterval);
    record.gateLoop = GetDlgItemInt(kIdGateLoop);
    record.sh0 = GetDlgItemInt(kIdSh0);
    limitAtLeastOne(record.gateScanInterval);
    limitAbove(record.gateScanInterval, kMaxMilliseconds10Bit);
    limitAtLeastOne(record.gateLoop);
    limitAbove(record.gateLoop, kMaxByte);
    limitAtLeastOne(record.sh0);
    limitAbove(record.sh0, kMaxByte);
    ShowChargeTiming(record);
    return record;
}

IRCustomRecord CSetting::ReadIRCustom()
{
    IRCustomRecord record{};
    record.detectorReady = GetCurSel(kIdDetectorReady);
    record.detectorReadyTime = GetDlgItemInt(kIdDetectorReadyTime);
    limitAbove(record.detectorReadyTime, kMaxReadyTimeRead);
    limitNotZero(record.detectorReadyTime);
    ShowIRCustom(record);
    return record;
}

// --- whole register set ---

// A word of all ones cannot be decoded: the module takes it as a request to
// encode and leaves the fresh (zeroed) record alone, so the page then shows
// the zero record, limited.
void CSetting::ShowRegisterWords(const RegisterWords& words)
{
    IDetectorModule& module = main().module();

    GateModeRecord gateMode{};
    module.ChangeToGateMode(&gateMode, words.GateMode);
    ShowGateMode(gateMode);

    GateTimingValueRecord gateTimingValue{};
    module.ChangeToGateTimingValue(&gateTimingValue, words.GateTimingValue);
    ShowGateTimingValue(gateTimingValue);

    GateTimingRecord gateTiming{};
    module.ChangeToGateTiming(&gateTiming, words.GateTiming);
    ShowGateTiming(gateTiming);

    ReadyTimingRecord readyTiming{};
    module.ChangeToReadyTiming(&readyTiming, words.ReadyTiming);
    ShowReadyTiming(readyTiming);

    ELTimingRecord elTiming{};
    module.ChangeToELTiming(&elTiming, words.ELTiming);
    ShowELTiming(elTiming);

    ChargeTimingRecord chargeTiming{};
    module.ChangeToChargeTiming(&chargeTiming, words.ChargeTiming);
    ShowChargeTiming(chargeTiming);

    IRCustomRecord irCustom{};
    module.ChangeToIRCustom(&irCustom, words.IRCustom);
    ShowIRCustom(irCustom);
}

RegisterWords CSetting::ReadRegisterWords()
{
    IDetectorModule& module = main().module();
    RegisterWords words;

    GateModeRecord gateMode = ReadGateMode();
    words.GateMode = module.ChangeToGateMode(&gateMode, kEncodeWord);

    GateTimingValueRecord gateTimingValue = ReadGateTimingValue();
    words.GateTimingValue = module.ChangeToGateTimingValue(&gateTimingValue, kEncodeWord);

    GateTimingRecord gateTiming = ReadGateTiming();
    words.GateTiming = module.ChangeToGateTiming(&gateTiming, kEncodeWord);

    ReadyTimingRecord readyTiming = ReadReadyTiming();
    words.ReadyTiming = module.ChangeToReadyTiming(&readyTiming, kEncodeWord);

    // Write Register checks the EL pulse against its period on what was read here.
    m_lastELTiming = ReadELTiming();
    ELTimingRecord elTiming = m_lastELTiming;
    words.ELTiming = module.ChangeToELTiming(&elTiming, kEncodeWord);

    ChargeTimingRecord chargeTiming = ReadChargeTiming();
    words.ChargeTiming = module.ChangeToChargeTiming(&chargeTiming, kEncodeWord);

    IRCustomRecord irCustom = ReadIRCustom();
    words.IRCustom = module.ChangeToIRCustom(&irCustom, kEncodeWord);

    return words;
}
