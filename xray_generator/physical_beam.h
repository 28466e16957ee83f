// Setting the virtual detector's beam in physical units for one capture: the
// physical model, the scene and the detector air kerma of the next frame,
// through a connection of its own to the control channel. What the Detector
// QA window does in place of the radiographer at a real generator.
//
// The kerma is set as the dose rate that gives it over the exposure period
// the console is about to send (the detector's own EXPPER may still be
// another, or 0 before the first configuration), so the frame has that kerma
// whichever arrives first, the beam or the registers.
#pragma once

#include <cstdint>
#include <string>

#include "control_protocol.h"
#include "platform/status.h"

// Blocks for at most a few times `timeoutMs`; any thread. Succeeds when the
// detector took all three settings; fails with the reason otherwise (also for
// a period of 0 or less, or a kerma beyond the dose rate's range at that
// period).
platform::Status setPhysicalBeam(std::uint16_t controlPort, vd::Scene scene, double kermaUGy,
                                 std::int32_t exposurePeriodMs, int timeoutMs = 2000);
