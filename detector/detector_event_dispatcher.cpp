#include "detector/detector_event_dispatcher.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "detector/connection_control.h"
#include "detector/gui_thread_call.h"
#include "imaging/acquisition_page.h"
#include "imaging/frame_pipeline.h"
#include "registers/register_commands.h"
#include "registers/setting_page.h"

namespace {

// The dispatcher the module's handler reaches; set by Register, read on the
// module's receive threads.
std::atomic<DetectorEventDispatcher*> g_registered{nullptr};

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

// Progress and band reports of a frame: handed to the GUI thread without the
// receive thread waiting for them. Their handler's result is always 0 and the
// module ignores it, so nothing is lost by answering at once; and they run in
// the order they came, before the report that ends the frame, as one queue
// carries every event to the GUI thread.
//
// A band report is shown later than the module sent it, from the receive
// buffer as it is then. That is still the band it announced: the module wrote
// those rows once for this frame and writes them again only for a later
// frame, which it starts receiving only after this frame's complete, failed
// or link-lost report, and the receive thread waits for that report's
// handler, which runs after every band posted before it. While the console
// closes, that report no longer waits, but a posted band that reaches the GUI
// thread then is dropped (postToGuiThread), and Shutdown drops the rest
// before the buffer is released.
bool isPostedReport(uint32_t eventCode, const EventPayload& payload)
{
    return eventCode == EV_IMAGE
        && (payload.image.nStatus == ZELVAR_IMAGE_PROGRESS
            || payload.image.nStatus == ZELVAR_IMAGE_PARTIAL);
}

} // namespace

DetectorEventDispatcher::DetectorEventDispatcher(DetectorLink& link, QObject* gui,
                                                 ConnectionControl& connection,
                                                 RegisterCommands& registers, CSetting& setting,
                                                 CAcquisition& acquisition, FramePipeline& pipeline)
    : m_link(link), m_pGui(gui), m_connection(connection), m_registers(registers),
      m_setting(setting), m_acquisition(acquisition), m_pipeline(pipeline)
{
}

DetectorEventDispatcher::~DetectorEventDispatcher()
{
    DetectorEventDispatcher* self = this;
    g_registered.compare_exchange_strong(self, nullptr);
}

void DetectorEventDispatcher::Register()
{
    g_registered = this;
    m_bRegistered = true;
    m_link.module().NetworkCallback(&DetectorEventDispatcher::OnDetectorEvent);
}

void DetectorEventDispatcher::Shutdown()
{
    if (m_bShutDown || !m_bRegistered)
        return;
    m_bShutDown = true;
    m_link.m_bClosing = true;

    // Unregistering the handler closes every unit and joins the module's
    // threads. A receive thread may at this moment be waiting for this (the
    // GUI) thread to handle an event, so the module is shut down on a helper
    // thread while this one keeps serving queued calls, which are now
    // answered at once, until the module has let go of the receive buffer.
    std::atomic<bool> done{false};
    std::thread closer([this, &done] {
        m_link.module().NetworkCallback(nullptr);
        done = true;
    });
    while (!done) {
        QCoreApplication::sendPostedEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    closer.join();
    // Progress and band reports posted since the last pass are dropped now,
    // so that none is left to read the receive buffer once it is released.
    QCoreApplication::sendPostedEvents();
}

int32_t DetectorEventDispatcher::OnDetectorEvent(int32_t unitId, uint32_t eventCode,
                                                 const void* payload, uint32_t, uint32_t, uint32_t)
{
    DetectorEventDispatcher* dispatcher = g_registered.load();
    if (dispatcher == nullptr || dispatcher->m_link.m_bClosing.load())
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
    if (isPostedReport(eventCode, copy)) {
        postToGuiThread(dispatcher->m_pGui, dispatcher->m_link.m_bClosing,
                        [dispatcher, unitId, eventCode, copy] {
                            dispatcher->HandleDetectorEvent(unitId, eventCode, &copy);
                        });
        return 0; // what the pipeline answers to every progress and band report
    }
    return callOnGuiThread(dispatcher->m_pGui, dispatcher->m_link.m_bClosing,
                           [dispatcher, unitId, eventCode, size, copy] {
                               return dispatcher->HandleDetectorEvent(unitId, eventCode,
                                                                      size > 0 ? &copy : nullptr);
                           });
}

int32_t DetectorEventDispatcher::HandleDetectorEvent(int32_t unitId, uint32_t eventCode,
                                                     const void* payload)
{
    if (payloadSize(eventCode) > 0 && payload == nullptr)
        return 0;
    switch (eventCode) {
    case EV_CONNECT:
        m_connection.HandleConnect(unitId, *static_cast<const ConnectReport*>(payload));
        return 0;
    case EV_DISCONNECT:
        m_pipeline.LinkLost();
        m_connection.HandleDisconnect(unitId);
        return 0;
    case EV_CONFIG: {
        const ConfigReport& report = *static_cast<const ConfigReport*>(payload);
        m_registers.ShowReadBack(report);
        // The box waits for the operator; the receive thread must not, or
        // frames and further read-backs would queue up behind it.
        answerCallerNow(0);
        m_registers.ShowReadBackBox(report);
        return 0;
    }
    case EV_GATEMODE: {
        // ShowGateMode limits the record it is given: show a copy.
        GateModeRecord gateMode = *static_cast<const GateModeRecord*>(payload);
        m_setting.ShowGateMode(gateMode);
        return 0;
    }
    case EV_IMAGE:
        // Read for each report: nothing the pipeline does before it uses them
        // lets the operator change a control, so they are what it read itself.
        return m_pipeline.HandleImageReport(*static_cast<const ImageReport*>(payload),
                                            m_acquisition.ReadAcquisitionSettings());
    default:
        return 0;
    }
}
