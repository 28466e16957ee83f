// The console's side of the link to the detector: the module it talks
// through, the unit id of the connection, what the next complete frame is
// for, the receive buffer the module writes frames into, and whether the
// console is closing.
//
// The main window owns one link and hands it to every subsystem that talks
// to the detector. The fields are touched on the GUI thread only, except
// m_bClosing, which the module's receive threads read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/acquisition_mode.h"
#include "core/detector_module.h"

class DetectorLink {
public:
    // `module` must outlive the link.
    explicit DetectorLink(IDetectorModule& module) : m_module(module) { }
    DetectorLink(const DetectorLink&) = delete;
    DetectorLink& operator=(const DetectorLink&) = delete;

    IDetectorModule& module() const { return m_module; }

    // Allocates the 19,000,000-byte receive buffer, zeroed; once.
    void AllocateReceiveBuffer();
    // The buffer handed to the module with ZELVAR_SetImageBuffer; nullptr
    // until allocated. Released with the link, so the module must have let
    // go of it first (DetectorEventDispatcher::Shutdown).
    uint8_t* receiveBuffer() const { return m_recvBuffer.get(); }

    // The unit id of the connected detector; -1 while there is none.
    int32_t m_nUnitID = -1;
    // AcquisitionMode of the next complete frame.
    int32_t m_nAcqMode = ACQ_NORMAL;
    // Set while the main window closes: events are answered at once, unhandled.
    std::atomic<bool> m_bClosing{false};

private:
    IDetectorModule& m_module;
    std::unique_ptr<uint8_t[]> m_recvBuffer;
};
