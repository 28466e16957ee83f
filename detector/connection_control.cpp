// Connect, Disconnect, Reset, Initial and Set Network, and the handling of
// the events that report the link's state. What the detector answers to a
// command arrives later as an event (detector/detector_event_dispatcher.h).
#include "detector/connection_control.h"

#include <atomic>
#include <cstring>

#include "core/frame_geometry.h"
#include "detector/network_dlg.h"
#include "imaging/acquisition_page.h"
#include "platform/local_time.h"
#include "platform/text.h"
#include "registers/configuration_from_pages.h"
#include "registers/setting_page.h"
#include "resources/acquisition_ids.h"
#include "resources/setting_ids.h"

namespace {

using namespace setting_ids;
constexpr int kAutoMode = 0; // first item of the Operation Mode list

std::atomic<long long> g_initialWaitMs{connection::kDefaultInitialWait.count()};

// Address, port and Connect enabled: the operator may connect (again).
void enableConnecting(CSetting& page)
{
    page.EnableItem(kIdIpAddress, true);
    page.EnableItem(kIdPort, true);
    page.EnableItem(kIdConnect, true);
}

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

ConnectionControl::ConnectionControl(DetectorLink& link, EventLog& log, CSetting& setting,
                                     CAcquisition& acquisition,
                                     std::function<void()> enableCommandButtons)
    : m_link(link), m_log(log), m_setting(setting), m_acquisition(acquisition),
      m_enableCommandButtons(std::move(enableCommandButtons))
{
    m_setting.OnCommand(kIdConnect, [this] { OnConnect(); });
    m_setting.OnCommand(kIdDisconnect, [this] { OnDisconnect(); });
    m_setting.OnCommand(kIdReset, [this] { OnReset(); });
    m_setting.OnCommand(kIdInitial, [this] { OnInitial(); });
    m_setting.OnCommand(kIdSetNetwork, [this] { OnSetNetwork(); });
}

void ConnectionControl::OnConnect()
{
    CSetting& page = m_setting;
    const QByteArray address = page.GetDlgItemText(kIdIpAddress).toUtf8();
    const int port = leadingInt(page.GetDlgItemText(kIdPort));
    page.EnableItem(kIdIpAddress, false);
    page.EnableItem(kIdPort, false);

    m_link.m_nUnitID = m_link.module().Connect(address.constData(), port, connection::kProductTag,
                                               connection::kRevision, 0);
    if (m_link.m_nUnitID < 0) {
        m_log.AddLog("Connect Fail");
        enableConnecting(page);
        page.EnableItem(kIdDisconnect, true);
        page.EnableItem(kIdReset, true);
        return;
    }
    // Address and port stay disabled while connected.
    page.EnableItem(kIdInitial, true);
    page.EnableItem(kIdConnect, false);
    page.EnableItem(kIdDisconnect, true);
    page.EnableItem(kIdReset, true);
    m_log.AddLog(QString::asprintf("Connect Unit ID : %d", m_link.m_nUnitID));
}

void ConnectionControl::OnDisconnect()
{
    CSetting& page = m_setting;
    page.EnableItem(kIdDisconnect, false);
    page.EnableItem(kIdReset, false);
    page.EnableItem(kIdInitial, false);
    if (m_link.m_nUnitID < 0)
        return;
    // The unit id stays until the module reports the link closed (EV_DISCONNECT).
    m_link.module().Disconnect(m_link.m_nUnitID);
    m_bDisconnecting = true;
    page.EnableItem(kIdConnect, true);
    page.SetCurSel(kIdOperationMode, kAutoMode);
}

void ConnectionControl::OnReset()
{
    if (m_link.m_nUnitID < 0)
        return;
    m_link.module().ResetVision(m_link.m_nUnitID);
    m_log.AddLog("Unit Reset");
}

void ConnectionControl::OnInitial()
{
    const int32_t unit = m_link.m_nUnitID;
    if (unit < 0)
        return;
    // Once per connection: only the next successful Connect enables it again.
    m_setting.EnableItem(kIdInitial, false);

    // F6 set: the initialisation frame is read out without exposure.
    SendConfiguration(m_link.module(), unit,
                      ReadDetectorConfiguration(m_setting, m_acquisition, OptionF6::Set));
    // The frame that answers this is only acknowledged (imaging/frame_pipeline.h).
    m_link.m_nAcqMode = ACQ_INIT;
    const ReadyCommandRecord ready = m_acquisition.GetReadyCommand();
    m_link.module().SetReadyCommand(unit, ready.ledLower, ready.ledUpper, ready.imageMode,
                                    ready.act, ready.hsm, ready.readyToStart);
    m_log.AddLog("Detector Init Start");
    // Holds the GUI thread on purpose: the detector scans its memory meanwhile.
    platform::sleepMilliseconds(static_cast<int>(connection::initialWait().count()));
    m_log.AddLog("Initialize Memory Scanning...");
}

void ConnectionControl::OnSetNetwork()
{
    CNetworkDlg dialog(&m_setting);
    dialog.m_strIPAddress = m_setting.GetDlgItemText(kIdIpAddress);
    dialog.m_strPort = m_setting.GetDlgItemText(kIdPort);
    if (CNetworkDlg::runModal(dialog) != network_dlg_ids::kIdOk)
        return;
    // Sent whether or not a detector is connected: the module is given the unit id as it is.
    const QByteArray address = dialog.m_strIPAddress.toUtf8();
    const QByteArray mask = dialog.m_strSubnetMask.toUtf8();
    const QByteArray gateway = dialog.m_strGateway.toUtf8();
    const QByteArray dns = dialog.m_strDNSServer.toUtf8();
    m_link.module().SetNetwork(m_link.m_nUnitID, address.constData(), mask.constData(),
                               gateway.constData(), dns.constData(), leadingInt(dialog.m_strPort));
    m_log.AddLog("Set Network Information");
}

void ConnectionControl::HandleConnect(int32_t unitId, const ConnectReport& report)
{
    if (report.nResult >= 0) {
        m_log.AddLog("Connect Success");
        if (m_enableCommandButtons)
            m_enableCommandButtons();
        std::memset(m_link.receiveBuffer(), 0, frame::kBufferBytes);
        // From here on the module writes this unit's frames into the receive buffer.
        m_link.module().SetImageBuffer(unitId, m_link.receiveBuffer());
        return;
    }
    m_log.AddLog("Connect Fail");
    enableConnecting(m_setting);
    m_setting.EnableItem(kIdDisconnect, false);
    m_setting.EnableItem(kIdReset, false);
    m_setting.EnableItem(kIdSetNetwork, false);
}

void ConnectionControl::HandleDisconnect(int32_t unitId)
{
    m_log.AddLog(QString::asprintf("Disconnect Unit ID : %d", unitId));
    enableConnecting(m_setting);
    std::memset(m_link.receiveBuffer(), 0, frame::kBufferBytes);
    m_acquisition.SetProgressPos(acquisition_ids::kIdProgress, 0);
    // Whatever unit the event names: the console has one link at a time.
    m_link.m_nUnitID = -1;
    // Not asked for: the detector went (restarted, switched off, cable out).
    // The console does not connect by itself; the operator learns how to.
    if (!m_bDisconnecting)
        m_log.AddLog(connection::kLinkLostLogLine);
    m_bDisconnecting = false;
}
