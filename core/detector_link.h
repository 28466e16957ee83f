// The console's side of the link to the detector: the module it talks
// through, the unit id of the connection, what the next complete frame is
// for, the receive buffer the module writes frames into (the frame store's),
// and whether the console is closing.
//
// The main window owns one link and hands it to every subsystem that talks
// to the detector. The fields are touched on the GUI thread only, except
// m_bClosing, which the module's receive threads read.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/acquisition_mode.h"
#include "core/detector_module.h"
#include "core/frame_store.h"

class DetectorLink {
public:
    // `module` and `frames` must outlive the link.
    DetectorLink(IDetectorModule& module, FrameStore& frames) : m_module(module), m_frames(frames)
    {
    }
    DetectorLink(const DetectorLink&) = delete;
    DetectorLink& operator=(const DetectorLink&) = delete;

    IDetectorModule& module() const { return m_module; }

    // Makes the frame store's receive buffer, zeroed; once.
    void AllocateReceiveBuffer() { m_frames.allocateReceive(); }
    // The buffer handed to the module with ZELVAR_SetImageBuffer; nullptr
    // until allocated. Released with the frame store, so the module must have
    // let go of it first (DetectorEventDispatcher::Shutdown).
    uint8_t* receiveBuffer() const { return m_frames.receive(); }

    // The unit id of the connected detector; -1 while there is none.
    int32_t m_nUnitID = -1;
    // AcquisitionMode of the next complete frame.
    int32_t m_nAcqMode = ACQ_NORMAL;
    // Set while the main window closes: events are answered at once, unhandled.
    std::atomic<bool> m_bClosing{false};

private:
    IDetectorModule& m_module;
    FrameStore& m_frames;
};
