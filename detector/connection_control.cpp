// Connect, Disconnect, Reset and Initial: the buttons of the Setting page's
// Network Setting frame. The main window runs Connect and Initial by itself at
// start. What the detector answers arrives later as events (detector_events.cpp).
#include <atomic>

#include "app/vela_dlg.h"
#include "detector/connection_control.h"
#include "platform/local_time.h"
#include "platform/text.h"
#include "registers/setting_ids.h"

namespace {

using namespace setting_ids;
constexpr int kAutoMode = 0; // first item of the Operation Mode list

std::atomic<long long> g_initialWaitMs{connection::kDefaultInitialWait.count()};

} // namespace

namespace connection {

std::chrono::milliseconds initialWait()
{
    return std::chrono::milliseconds(g_initialWaitMs.load());
}

void setInitialWait(std::chrono::milliseconds wait)
{
    g_initialWaitMs.store(wait.count());
}

} // namespace connection

void CSetting::OnConnect()
{
    CVelaDlg& w = main();
    const QByteArray address = GetDlgItemText(kIdIpAddress).toUtf8();
    const int port = leadingInt(GetDlgItemText(kIdPort));
    EnableItem(kIdIpAddress, false);
    EnableItem(kIdPort, false);

    w.m_nUnitID = w.module().Connect(address.constData(), port, connection::kProductTag,
                                     connection::kRevision, 0);
    if (w.m_nUnitID < 0) {
        w.AddLog("Connect Fail");
        EnableItem(kIdIpAddress, true);
        EnableItem(kIdPort, true);
        EnableItem(kIdConnect, true);
        EnableItem(kIdDisconnect, true);
        EnableItem(kIdReset, true);
        return;
    }
    // Address and port stay disabled while connected.
    EnableItem(kIdInitial, true);
    EnableItem(kIdConnect, false);
    EnableItem(kIdDisconnect, true);
    EnableItem(kIdReset, true);
    w.AddLog(QString::asprintf("Connect Unit ID : %d", w.m_nUnitID));
}

void CSetting::OnDisconnect()
{
    CVelaDlg& w = main();
    EnableItem(kIdDisconnect, false);
    EnableItem(kIdReset, false);
    EnableItem(kIdInitial, false);
    if (w.m_nUnitID < 0)
        return;
    // The unit id stays until the module reports the link closed (EV_DISCONNECT).
    w.module().Disconnect(w.m_nUnitID);
    EnableItem(kIdConnect, true);
    SetCurSel(kIdOperationMode, kAutoMode);
}

void CSetting::OnReset()
{
    CVelaDlg& w = main();
    if (w.m_nUnitID < 0)
        return;
    w.module().ResetVision(w.m_nUnitID);
    w.AddLog("Unit Reset");
}

void CSetting::OnInitial()
{
    CVelaDlg& w = main();
    if (w.m_nUnitID < 0)
        return;
    // Once per connection: only the next successful Connect enables it again.
    EnableItem(kIdInitial, false);

    const RegisterWords words = ReadRegisterWords();
    // F6 set: the initialisation frame is read out without exposure.
    const uint32_t option = w.m_Acquisition.ReadOptionSetF6();
    w.module().SetConfig(w.m_nUnitID, words.GateMode, words.GateTimingValue, words.GateTiming,
                         words.ReadyTiming, words.ELTiming, words.ChargeTiming, words.IRCustom,
                         option);
    // The frame that answers this is only acknowledged (frame_pipeline.cpp).
    w.m_nAcqMode = ACQ_INIT;
    const ReadyCommandRecord ready = w.m_Acquisition.GetReadyCommand();
    w.module().SetReadyCommand(w.m_nUnitID, ready.ledLower, ready.ledUpper, ready.imageMode,
                               ready.act, ready.hsm, ready.readyToStart);
    w.AddLog("Detector Init Start");
    // Holds the GUI thread on purpose: the detector scans its memory meanwhile.
    platform::sleepMilliseconds(static_cast<int>(connection::initialWait().count()));
    w.AddLog("Initialize Memory Scanning...");
}
