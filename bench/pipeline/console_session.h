// The console as the operator runs it, for the benchmarks of whole
// exposures: the main window (CVelaDlg) through the real module library
// against the virtual detector in-process on its own threads over loopback,
// drive C in a folder of the caller's, message boxes scripted (a box would
// otherwise wait for the operator). GUI thread only.
#pragma once

#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/vela_dlg.h"
#include "detector/zelvar_module_adapter.h"
#include "detector_server.h"
#include "platform/scripted_services.h"

namespace bench {

// Runs the GUI thread's events, and with them the detector events the module
// carries over, until `condition` holds (true) or `timeout` passes (false).
// It sleeps between events, so the condition must turn true in an event the
// GUI thread handles (a log line, a message box).
bool pumpUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

class ConsoleSession {
public:
    // Lays out nothing yet: see start().
    ConsoleSession(std::filesystem::path driveC, vd::ServerOptions detectorOptions);
    // Shuts the detector link down before the window and the detector go.
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    // Starts the detector, hands its panel model to `layOut` (to write the
    // calibration folder into drive C), then opens and shows the window,
    // whose start-up connects and initialises the detector, and waits for
    // "Detector Init Success". False with the reason otherwise.
    bool start(const std::function<void(const vd::FrameSynthesizer&)>& layOut, std::string* error);

    CVelaDlg& window() { return *m_window; }
    vd::VirtualDetector& detector() { return m_detector; }
    ScriptedMessageBoxService& boxes() { return m_services.boxes(); }

    // How many lines of the event log read `text`.
    int logged(const QString& text) const;

private:
    vd::VirtualDetector m_detector;
    ScopedScriptedServices m_services;
    ZelvarModule m_module;
    std::unique_ptr<CVelaDlg> m_window;
};

} // namespace bench
