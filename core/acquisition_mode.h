// What the next complete frame is for.
#pragma once

enum AcquisitionMode : int {
    ACQ_NORMAL = 1,
    ACQ_BRIGHT = 2,
    ACQ_DARK = 3,
    ACQ_INIT = 4,
    ACQ_QUALITY = 5, // a Detector QA capture: kept as the detector sent it, only shown
};
