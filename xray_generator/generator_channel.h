// The generator window's end of the virtual detector's control channel. It
// lives on a thread of its own, so that a silent or vanished detector holds
// that thread for at most the client's time-out and never the GUI thread.
//
// Every public function runs on the channel's thread, one at a time (queue
// them there with QMetaObject::invokeMethod); the results come back as
// signals. A call made while the channel is down connects first. The scene
// and dose rate last asked for are kept and set again whenever the channel
// connects, so a detector that was restarted gets the operator's beam back;
// an armed fault is not carried over, as it may be what ended the detector.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

#include "control_client.h"

class GeneratorChannel : public QObject {
    Q_OBJECT
public:
    GeneratorChannel(std::uint16_t port, int timeoutMs);

    void poll(); // reads the state: stateRead or stateUnavailable
    void setScene(vd::Scene scene);
    void setDoseRate(double aduPerMs);
    void armFault(vd::Fault fault, int stallMs);
    void dropConsole();

signals:
    void stateRead(const vd::DetectorState& state);
    // No state: the channel cannot be reached, broke off or answered
    // nonsense; `reason` says which.
    void stateUnavailable(const QString& reason);
    // A command the detector did not take; `what` names it ("Fault", ...). A
    // scene or dose rate that only waits for the channel to come back is
    // reported as stateUnavailable instead.
    void commandFailed(const QString& what, const QString& reason);
    // A command the detector took.
    void commandDone();

private:
    // Connected, and the channel has not let the connection go (else it is closed).
    bool connected();
    bool ensureConnected();
    void finish(const QString& what, bool ok, bool keptForReconnect);

    vd::ControlClient m_client;
    std::uint16_t m_port;
    std::optional<vd::Scene> m_scene;
    std::optional<double> m_doseRate;
};

Q_DECLARE_METATYPE(vd::DetectorState)
