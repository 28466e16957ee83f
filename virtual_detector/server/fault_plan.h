// fault_plan.h - where in a frame an armed fault strikes.
//
// The frame sender asks its plan before each piece of frame data it sends
// (bands go out from 5 down to 0, each in pieces from byte offset 0) and does
// what the plan says; with no fault armed the answer is always Continue, so
// the send loop reads as the protocol. The points:
//   Malformed     after band 5:             a message with a bad magic, then close
//   Stall         after band 5:             silence for stallMs (0: until the console leaves)
//   StallBeforeFrame  before FrameBegin:    the same silence, after the start's Ack
//                 (the frame sender asks stallsBeforeFrame(), not before())
//   FailTransfer  after bands 5 and 4:      FrameEnd with a failed status; the link stays
//   DropMidFrame  halfway through band 4:   close the connection
#ifndef VD_FAULT_PLAN_H
#define VD_FAULT_PLAN_H

#include "control_protocol.h"

#include <cstdint>

namespace vd {

enum class FaultStep {
    Continue,        // send the piece
    Stall,           // fall silent for stallMs(), then send the piece
    SendMalformed,   // send a malformed message and end the session
    GiveUpFrame,     // end the frame with a failed status; the session goes on
    CloseConnection, // end the session at once
};

class FaultPlan {
public:
    FaultPlan() = default;
    // stallMs counts for the stalls only.
    FaultPlan(Fault fault, int stallMs)
        : m_fault(fault), m_stallMs(takesStallTime(fault) ? stallMs : 0)
    {
    }

    Fault fault() const { return m_fault; }
    bool stallsBeforeFrame() const { return m_fault == Fault::StallBeforeFrame; }
    int stallMs() const { return m_stallMs; }

    // What to do before the piece of `band` that starts at byte `offset`.
    FaultStep before(std::uint32_t band, std::uint32_t offset) const;

private:
    Fault m_fault = Fault::None;
    int m_stallMs = 0;
};

} // namespace vd

#endif
