// The detector module's events: carried to the GUI thread and handled there.
//
// The module calls OnDetectorEvent on the unit's receive thread. Every control,
// buffer and message box belongs to the GUI thread, so the event travels there
// with its own copy of the payload and the receive thread waits until it has
// been handled: the module's call returns only after the handler has finished
// (message boxes included), and the unit's next event cannot overtake it.
// While the main window closes, events are answered at once without handling
// (gui_thread_call.h says why).
#include <cstdio>
#include <cstring>

#include "app/vela_app.h"
#include "app/vela_dlg.h"
#include "detector/gui_thread_call.h"
#include "platform/services.h"
#include "registers/setting_ids.h"

namespace {

using namespace setting_ids;
// The main window's register and parameter buttons, in the order they are enabled.
constexpr int kButtonsEnabledOnConnect[] = {1005, 1004, 1006, 1074, 1007, 1008};
// The Acquisition page's progress bar.
constexpr int kIdProgress = 1008;

// The payload of an event, copied: the module's record is valid only during
// its call, and the copy is handled later on another thread.
union EventPayload {
    ConnectReport connect;
    ConfigReport config;
    GateModeRecord gateMode;
    ImageReport image;
};

// Size of the payload record of an event the console handles; 0 for
// EV_DISCONNECT (no payload); -1 for codes the console ignores.
int payloadSize(uint32_t eventCode)
{
    switch (eventCode) {
    case EV_CONNECT:
        return sizeof(ConnectReport);
    case EV_DISCONNECT:
        return 0;
    case EV_CONFIG:
        return sizeof(ConfigReport);
    case EV_GATEMODE:
        return sizeof(GateModeRecord);
    case EV_IMAGE:
        return sizeof(ImageReport);
    default:
        return -1;
    }
}

} // namespace

int32_t CVelaDlg::OnDetectorEvent(int32_t unitId, uint32_t eventCode, const void* payload, uint32_t,
                                  uint32_t, uint32_t)
{
    CVelaDlg* window = CVelaApp::mainWindow();
    if (window == nullptr || window->m_bClosing.load())
        return 0;
    const int size = payloadSize(eventCode);
    if (size < 0)
        return 0; // not an event of the console's: nothing to carry over
    if (size > 0 && payload == nullptr) {
        std::fprintf(stderr, "vela: detector event %u without its record, ignored\n", eventCode);
        return 0;
    }

    EventPayload copy{};
    if (size > 0)
        std::memcpy(&copy, payload, static_cast<size_t>(size));
    return callOnGuiThread(window, window->m_bClosing, [window, unitId, eventCode, size, copy] {
        return window->HandleDetectorEvent(unitId, eventCode, size > 0 ? &copy : nullptr);
    });
}

namespace {

void handleConnect(CVelaDlg& w, int32_t unitId, const ConnectReport& report)
{
    CSetting& setting = w.m_Setting;
    if (report.nResult >= 0) {
        w.AddLog("Connect Success");
        for (int id : kButtonsEnabledOnConnect)
            w.EnableItem(id, true);
        std::memset(w.m_pRecvBuffer, 0, ZELVAR_IMAGE_BUFFER_BYTES);
        // From here on the module writes this unit's frames into the receive buffer.
        w.module().SetImageBuffer(unitId, w.m_pRecvBuffer);
    } else {
        w.AddLog("Connect Fail");
        setting.EnableItem(kIdIpAddress, true);
        setting.EnableItem(kIdPort, true);
        setting.EnableItem(kIdConnect, true);
        setting.EnableItem(kIdDisconnect, false);
        setting.EnableItem(kIdReset, false);
        setting.EnableItem(kIdSetNetwork, false);
    }
}

void handleDisconnect(CVelaDlg& w, int32_t unitId)
{
    w.AddLog(QString::asprintf("Disconnect Unit ID : %d", unitId));
    w.m_Setting.EnableItem(kIdIpAddress, true);
    w.m_Setting.EnableItem(kIdPort, true);
    w.m_Setting.EnableItem(kIdConnect, true);
    std::memset(w.m_pRecvBuffer, 0, ZELVAR_IMAGE_BUFFER_BYTES);
    w.m_Acquisition.SetProgressPos(kIdProgress, 0);
    // Whatever unit the event names: the console has one link at a time.
    w.m_nUnitID = -1;
}

// The text of the read-back box: the seven words the detector reported.
QString readBackText(const ConfigReport& r)
{
    return QString::asprintf("Recv Status\n"
                             "======================================================\n"
                             "GATEMODE : 0x%X\n"
                             "GateTimeVal : 0x%X\n"
                             "GateTime : 0x%X\n"
                             "ReadyTime : 0x%X\n"
                             "ELTime : 0x%X\n"
                             "ChargeTime : 0x%X\n"
                             "ReadyCommand : 0x%X\n",
                             r.GateMode, r.GateTimingValue, r.GateTiming, r.ReadyTiming, r.ELTiming,
                             r.ChargeTiming, r.ReadyCommand);
}

// Shows the detector's registers on the pages. Only shown: the main window's
// default words stay as they were.
void handleConfig(CVelaDlg& w, const ConfigReport& r)
{
    IDetectorModule& module = w.module();
    CSetting& setting = w.m_Setting;

    GateModeRecord gateMode{};
    module.ChangeToGateMode(&gateMode, r.GateMode);
    setting.ShowGateMode(gateMode);
    GateTimingValueRecord gateTimingValue{};
    module.ChangeToGateTimingValue(&gateTimingValue, r.GateTimingValue);
    setting.ShowGateTimingValue(gateTimingValue);
    GateTimingRecord gateTiming{};
    module.ChangeToGateTiming(&gateTiming, r.GateTiming);
    setting.ShowGateTiming(gateTiming);
    ReadyTimingRecord readyTiming{};
    module.ChangeToReadyTiming(&readyTiming, r.ReadyTiming);
    setting.ShowReadyTiming(readyTiming);
    ELTimingRecord elTiming{};
    module.ChangeToELTiming(&elTiming, r.ELTiming);
    setting.ShowELTiming(elTiming);
    ChargeTimingRecord chargeTiming{};
    module.ChangeToChargeTiming(&chargeTiming, r.ChargeTiming);
    setting.ShowChargeTiming(chargeTiming);
    w.m_Acquisition.ShowOption(r.Option);
    ReadyCommandRecord readyCommand{};
    module.ChangeToReadyCommand(&readyCommand, r.ReadyCommand);
    w.m_Acquisition.ShowReadyCommand(readyCommand);
    IRCustomRecord irCustom{};
    module.ChangeToIRCustom(&irCustom, r.IRCustom);
    setting.ShowIRCustom(irCustom);

    w.AddLog("Read Status");
    AfxMessage(&w, readBackText(r));
}

} // namespace

int32_t CVelaDlg::HandleDetectorEvent(int32_t unitId, uint32_t eventCode, const void* payload)
{
    if (payloadSize(eventCode) > 0 && payload == nullptr)
        return 0;
    switch (eventCode) {
    case EV_CONNECT:
        handleConnect(*this, unitId, *static_cast<const ConnectReport*>(payload));
        return 0;
    case EV_DISCONNECT:
        handleDisconnect(*this, unitId);
        return 0;
    case EV_CONFIG:
        handleConfig(*this, *static_cast<const ConfigReport*>(payload));
        return 0;
    case EV_GATEMODE: {
        // ShowGateMode limits the record it is given: show a copy.
        GateModeRecord gateMode = *static_cast<const GateModeRecord*>(payload);
        m_Setting.ShowGateMode(gateMode);
        return 0;
    }
    case EV_IMAGE:
        return HandleImageReport(*static_cast<const ImageReport*>(payload));
    default:
        return 0;
    }
}
