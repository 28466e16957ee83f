// Who made an exported file: the console's own name and version, written into
// the equipment attributes of DICOM files and the Software tag of TIFF/PNG.
#pragma once

#include <string>

namespace archive {

struct EquipmentIdentity {
    std::string manufacturer;
    std::string modelName;
    std::string softwareVersion; // e.g. "0.1"
};

// The console's identity: manufacturer "Zelvar", model "Zelvar Master", and
// the version of this build.
EquipmentIdentity consoleIdentity();

// "Zelvar Master 0.1": the software text of TIFF and PNG files.
std::string softwareText(const EquipmentIdentity& identity);

} // namespace archive
