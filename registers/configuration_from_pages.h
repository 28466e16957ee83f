// The configuration to send, read from where the operator sets it: the
// Setting page's register controls and the option view's "F0".."F7" boxes.
// GUI thread only.
#pragma once

#include "registers/detector_configuration.h"

class CSetting;
class RegisterOptionView;

// "F6" asks for a frame without exposure: set for dark and initialisation
// frames, cleared for every other.
enum class OptionF6 { Clear, Set };

// Reads the Setting page's registers first (each record limited as it is
// read, and the limited values shown; the EL record kept for Write
// Register's check), then clears or sets "F6" and reads the option mask.
DetectorConfiguration ReadDetectorConfiguration(CSetting& setting, RegisterOptionView& options,
                                                OptionF6 f6);
