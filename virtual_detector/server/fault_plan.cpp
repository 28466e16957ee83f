// fault_plan.cpp - the points of a frame at which each fault strikes.
#include "fault_plan.h"

#include "wire.h"

namespace vd {

FaultStep FaultPlan::before(std::uint32_t band, std::uint32_t offset) const
{
    using zelvar::wire::kBandBytes;
    const bool bandStart = offset == 0;
    switch (m_fault) {
    case Fault::None:
    case Fault::StallBeforeFrame:
        return FaultStep::Continue;
    case Fault::Malformed:
        return band == 4 && bandStart ? FaultStep::SendMalformed : FaultStep::Continue;
    case Fault::Stall:
        return band == 4 && bandStart ? FaultStep::Stall : FaultStep::Continue;
    case Fault::FailTransfer:
        return band == 3 && bandStart ? FaultStep::GiveUpFrame : FaultStep::Continue;
    case Fault::DropMidFrame:
        // The first piece of band 4 at or past its middle: the console holds
        // band 5 whole and part of band 4 when the link goes.
        return band == 4 && offset >= kBandBytes / 2 ? FaultStep::CloseConnection
                                                     : FaultStep::Continue;
    }
    return FaultStep::Continue;
}

} // namespace vd
