// Where the frame pipeline shows how a frame's transfer is going. The
// Acquisition page implements it; a test may put a double of its own in its
// place. The pipeline reads nothing through it.
#pragma once

#include <cstdint>

class AcquisitionProgressView {
public:
    // Progress of the frame under way (CAcquisition::ShowProgress).
    virtual void ShowProgress(int32_t done, int32_t total) = 0;
    // The exposure is over: the ready command is no longer armed.
    virtual void ShowExposureOver() = 0;

protected:
    ~AcquisitionProgressView() = default;
};
