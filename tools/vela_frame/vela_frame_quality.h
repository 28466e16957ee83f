// vela-frame's image-quality commands: frames of the virtual detector's
// physical model ("synth --scene ... --kerma ..."), and the detector's STP,
// MTF, NNPS, DQE, the model's truth and the exposure index ("qa ...").
#pragma once

#include <optional>

// The help text of these commands, printed after the others.
extern const char kQualityHelp[];

// Runs argv[1] when it is "qa", or "synth" with --scene or --kerma (the
// physical model), and returns its exit status; nothing for any other command.
std::optional<int> runQualityCommand(int argc, char** argv);
