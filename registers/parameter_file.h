// Parameter files: profile (INI) text files whose section "Zelvar_Config"
// holds the seven register words and the option mask. The fixed file below is
// read at start and by Load Value; saved files go wherever the operator
// chooses. The calibration store's "Setting.ini" uses the same format.
#pragma once

#include <cstdint>
#include <string>

#include "registers/detector_configuration.h"

inline constexpr char kParameterSection[] = "Zelvar_Config";
// Read by Load Value, never written by the console.
inline constexpr char kFixedParameterFile[] = "C:\\DR_DATA\\Calibration_data\\zelvar.ini";

// The file holds a configuration as the detector is sent it.
using ParameterSet = DetectorConfiguration;

// Reads the eight keys; a missing file, section or key reads 0, and a value
// that does not start with a number reads 0. `path` is a logical or host path.
ParameterSet readParameterFile(const std::string& path);

// Writes the eight keys, in the file's key order, keeping the file's other
// sections and keys and creating the file or section when missing. Words are
// written as signed 32-bit decimals, so a word with bit 31 set is written
// negative. The file is rewritten once, durably: on failure (false, with the
// reason on stderr) it keeps all of its old values.
bool writeParameterFile(const std::string& path, const ParameterSet& parameters);
