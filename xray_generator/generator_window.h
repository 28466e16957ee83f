// "Virtual X-ray generator": the small tool window from which a person plays
// the radiographer at the virtual detector, so that calibration and exposures
// work without hardware. It sets what is in the beam (empty beam or phantom)
// and the dose rate, arms a fault for the next frame (drop mid-frame, failed
// transfer, malformed message, stall), drops the console's connection, and
// shows the detector's state (console connected, frames sent, the armed
// fault) as the control channel reports it.
//
// The channel's calls run on a thread of their own (generator_channel.h); the
// window polls the state every kPollInterval and, when the detector has gone
// away and come back on the same port, reconnects by itself and sets its
// scene and dose rate again. The scene and dose rate are greyed until the
// first state arrives; that state fills them in.
//
// A tool window of the main window: it stays above it, is never modal, takes
// no keys of the main window and cannot be closed on its own; it lives as long
// as its parent. GUI thread only.
#pragma once

#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <optional>

#include "control_protocol.h"

class GeneratorChannel;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

class GeneratorWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPollInterval{500};
    // The longest a channel call may take before the detector counts as gone.
    static constexpr std::chrono::milliseconds kChannelTimeout{1000};

    // A window for the control channel on 127.0.0.1:controlPort. It starts
    // polling at once; it is shown by showBeside() (or show()).
    explicit GeneratorWindow(std::uint16_t controlPort, QWidget* parent = nullptr);
    ~GeneratorWindow() override; // waits for a channel call under way

    // Shows the window beside `mainWindow` as soon as that is shown (at once
    // if it is), without taking the keyboard focus from it.
    void showBeside(QWidget* mainWindow);

    // The status line's text for a state, e.g. "Console connected, 3 frames
    // sent, armed: failed transfer".
    static QString describe(const vd::DetectorState& state);

    // The controls, for tests.
    QComboBox* sceneBox() const { return m_scene; }
    QDoubleSpinBox* doseRateBox() const { return m_doseRate; }
    QComboBox* faultBox() const { return m_fault; }
    QSpinBox* stallTimeBox() const { return m_stallMs; }
    QPushButton* armButton() const { return m_arm; }
    QPushButton* dropButton() const { return m_drop; }
    QLabel* statusLine() const { return m_status; }
    QLabel* problemLine() const { return m_problem; }
    // The state last read, if the channel answered since the last failure.
    const std::optional<vd::DetectorState>& lastState() const { return m_lastState; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void startChannel(std::uint16_t controlPort);
    void connectControls();
    template <class Call>
    void post(Call call);
    void requestPoll();
    void onStateRead(const vd::DetectorState& state);
    void onStateUnavailable(const QString& reason);
    void showFaultControls();
    void placeAndShow();

    QGroupBox* m_beam = nullptr;
    QComboBox* m_scene = nullptr;
    QDoubleSpinBox* m_doseRate = nullptr;
    QComboBox* m_fault = nullptr;
    QSpinBox* m_stallMs = nullptr;
    QPushButton* m_arm = nullptr;
    QPushButton* m_drop = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_problem = nullptr;

    QThread m_thread;
    GeneratorChannel* m_channel = nullptr; // lives on m_thread, deleted as it ends
    QTimer m_pollTimer;
    bool m_bPollPending = false;
    bool m_bControlsFilled = false; // from the first state read
    std::optional<vd::DetectorState> m_lastState;
    QPointer<QWidget> m_pMainWindow;
};
