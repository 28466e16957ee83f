// Where the frame pipeline reads the operator's choices for a frame and shows
// how it is going. The Acquisition page implements it; a test may put a
// double of its own in its place.
#pragma once

#include <cstdint>

#include "core/acquisition_settings.h"

class AcquisitionControls {
public:
    // The controls as they are now.
    virtual AcquisitionSettings ReadAcquisitionSettings() const = 0;
    // Progress of the frame under way (CAcquisition::ShowProgress).
    virtual void ShowProgress(int32_t done, int32_t total) = 0;
    // The exposure is over: the ready command is no longer armed.
    virtual void ShowExposureOver() = 0;
    // The display shift the next conversion uses (0..8).
    virtual void ShowDisplayShift(int shift) = 0;

protected:
    ~AcquisitionControls() = default;
};
