// The Network Setting frame of the Setting page: Connect, Disconnect, Reset,
// Initial and Set Network, and the link events that answer them
// (EV_CONNECT, EV_DISCONNECT). The main window runs Connect and Initial by
// itself at start. GUI thread only.
#pragma once

#include <QString>

#include <chrono>
#include <functional>

#include "core/detector_link.h"
#include "core/event_log.h"
#include "zelvar_module.h"

class CAcquisition;
class CSetting;

namespace connection {

// The two fixed texts of the connect call: the product tag and protocol
// revision that the detector checks in its greeting.
inline constexpr char kProductTag[] = "zelvar";
inline constexpr char kRevision[] = "8529";

// Logged when the link ends without Disconnect: how to connect again.
inline const QString kLinkLostLogLine = QStringLiteral(
    "Link to the detector lost: press Connect on the Setting page to connect again, then Initial");

// How long Initial holds the GUI thread after sending the ready command, so
// that the detector's memory scan is under way before the operator goes on.
// 500 ms; tests may shorten it.
inline constexpr std::chrono::milliseconds kDefaultInitialWait{500};
std::chrono::milliseconds initialWait();
void setInitialWait(std::chrono::milliseconds wait);

} // namespace connection

class ConnectionControl {
public:
    // Serves the buttons of `setting`'s Network Setting frame. Initial reads
    // the registers from `setting` and the option mask and ready command from
    // `acquisition`, whose progress bar a lost link resets.
    // `enableCommandButtons` enables the main window's register and parameter
    // buttons once the detector accepts a connection. Everything given must
    // outlive the control.
    ConnectionControl(DetectorLink& link, EventLog& log, CSetting& setting,
                      CAcquisition& acquisition, std::function<void()> enableCommandButtons);

    void OnConnect();
    void OnDisconnect();
    void OnReset();
    void OnInitial();
    // Runs the network settings dialog over the Setting page and, on OK,
    // sends its values; whether or not a detector is connected.
    void OnSetNetwork();

    // EV_CONNECT: the result of the greeting that followed a connect.
    void HandleConnect(int32_t unitId, const ConnectReport& report);
    // EV_DISCONNECT: the link to the detector is closed or lost; a lost one
    // (no Disconnect before it) is logged with how to connect again.
    void HandleDisconnect(int32_t unitId);

private:
    DetectorLink& m_link;
    EventLog& m_log;
    CSetting& m_setting;
    CAcquisition& m_acquisition;
    std::function<void()> m_enableCommandButtons;
    bool m_bDisconnecting = false; // Disconnect sent, its EV_DISCONNECT not yet in
};
