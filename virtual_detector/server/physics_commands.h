// physics_commands.h - the control channel's commands for the physical model.
//
//   model panel | model physical   how frames are made (physical_panel.h)
//   kerma UGY                      detector air kerma of the next frames, 0 to 1000 µGy:
//                                  sets the dose rate that gives it over the current EXPPER
//   lag FRACTION                   share of the previous frame's signal in the next
//                                  (physical model; 0 to 0.2)
//   physics                        the physical model's constants, as key=value pairs
#ifndef VD_PHYSICS_COMMANDS_H
#define VD_PHYSICS_COMMANDS_H

#include "detector_server.h"

#include <optional>
#include <string>
#include <vector>

namespace vd {

// The answer line when words (the command and its arguments) are one of the
// commands above, else nothing.
std::optional<std::string> executePhysicsCommand(VirtualDetector& detector,
                                                 const std::vector<std::string>& words);

// "pitch-mm=0.139 fluence-per-mm2-ugy=29653 ..." (PROTOCOL.md explains each).
std::string physicsReport();

} // namespace vd

#endif
