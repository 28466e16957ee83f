// The detector module's events: carried to the GUI thread and handed to the
// subsystem that handles each.
//
// The module calls OnDetectorEvent on the unit's receive thread. Every control,
// buffer and message box belongs to the GUI thread, so the event travels there
// with its own copy of the payload, in one queue, so that the unit's events
// are handled in the order they came. For most events the receive thread
// waits until the event has been handled: the module's call returns only
// after the handler has finished (message boxes included). Two exceptions
// keep the receive thread from waiting on the GUI:
// - EV_IMAGE progress and band (partial) reports are posted and answered at
//   once with 0, their handler's result; the complete frame, a failed one and
//   every other event still wait for their handler;
// - EV_CONFIG is answered once the pages and the log show the registers, and
//   the read-back box stays open without holding the receive thread.
// While the console closes, events are answered at once without handling
// (detector/gui_thread_call.h says why).
//
//   EV_CONNECT, EV_DISCONNECT  ConnectionControl (EV_DISCONNECT after FramePipeline::LinkLost)
//   EV_CONFIG                  RegisterCommands::ShowReadBack, ShowReadBackBox
//   EV_GATEMODE                the Setting page's ShowGateMode
//   EV_IMAGE                   FramePipeline, with the Acquisition page's settings read for it
// Any other code is ignored and answered with 0.
#pragma once

#include <QObject>

#include <cstdint>

#include "core/detector_link.h"

class CAcquisition;
class CSetting;
class ConnectionControl;
class FramePipeline;
class RegisterCommands;

class DetectorEventDispatcher {
public:
    // `gui` is the object whose thread handles the events (the main window).
    // Everything given must outlive the dispatcher.
    DetectorEventDispatcher(DetectorLink& link, QObject* gui, ConnectionControl& connection,
                            RegisterCommands& registers, CSetting& setting,
                            CAcquisition& acquisition, FramePipeline& pipeline);
    // Stops being the one OnDetectorEvent reaches (after Shutdown, if it was).
    ~DetectorEventDispatcher();
    DetectorEventDispatcher(const DetectorEventDispatcher&) = delete;
    DetectorEventDispatcher& operator=(const DetectorEventDispatcher&) = delete;

    // Becomes the dispatcher OnDetectorEvent reaches and registers that
    // handler with the module (ZELVAR_NetworkCallback). One at a time: the
    // last registered wins.
    void Register();

    // Stops event handling, then unregisters the handler, which closes every
    // unit and joins the module's threads, so that the module no longer
    // writes into the receive buffer, and drops the reports still posted.
    // Runs once; safe to call again, and a dispatcher that never registered
    // has nothing to stop.
    void Shutdown();

    // The module's event handler (C linkage-compatible); any thread.
    static int32_t OnDetectorEvent(int32_t unitId, uint32_t eventCode, const void* payload,
                                   uint32_t reserved1, uint32_t reserved2, uint32_t reserved3);

    // Handles one event on the GUI thread; returns the handler's result.
    int32_t HandleDetectorEvent(int32_t unitId, uint32_t eventCode, const void* payload);

private:
    DetectorLink& m_link;
    QObject* m_pGui;
    ConnectionControl& m_connection;
    RegisterCommands& m_registers;
    CSetting& m_setting;
    CAcquisition& m_acquisition;
    FramePipeline& m_pipeline;
    bool m_bRegistered = false;
    bool m_bShutDown = false;
};
