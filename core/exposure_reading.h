// The exposure index of a corrected frame, as the console showed, logged and
// exports it: EI, the target of the procedure it was taken for and the
// deviation DI = 10 log10(EI / EI_T).
#pragma once

#include <string>

struct ExposureReading {
    double exposureIndex = 0;
    double targetExposureIndex = 0;
    double deviationIndex = 0;
    std::string procedure; // the target table's key the target came from
};
