/*
 * Makes the receive buffer once; later calls return at once.
 */
#include "core/detector_link.h"

#include "core/frame_geometry.h"

void DetectorLink::AllocateReceiveBuffer()
{
    if (m_recvBuffer)
        return;
    m_recvBuffer = std::make_unique<uint8_t[]>(frame::kBufferBytes); // zeroed
}
