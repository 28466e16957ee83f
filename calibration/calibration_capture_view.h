// Where the frame pipeline hands the frames of bright and dark captures and
// tells how a capture went: the Calibration page, which runs the captures and
// their averaging and shows the calibration store. The pipeline sees only
// this, as the register commands see RegisterOptionView. GUI thread only.
#pragma once

#include <QString>

#include <cstdint>

#include "audit/audit_trail.h"
#include "calibration/averaging_capture.h"

class CalibrationCaptureView {
public:
    // Each complete frame of a bright or dark capture, before it is stored.
    // Store: store `frame` now (a single capture's frame, or the mean of a
    // run, written over it). Wait: the run needs more.
    virtual AveragingCapture::Next TakeCapturedFrame(uint8_t* frame) = 0;
    // A frame transfer failed; an averaging run that was going ends.
    virtual void CaptureFailed() = 0;
    // A run going ends when the detector was taken for anything else...
    virtual void EndAveragingIfDetectorTaken() = 0;
    // ... or the link to the detector was lost between its frames.
    virtual void EndAveragingOnLinkLoss() = 0;
    // A bright frame stored: its name listed (once) and the list file written
    // (false when it could not be).
    virtual void AddBrightName(const QString& name) = 0;
    virtual bool SaveBrightList() = 0;
    // The dark frame stored: the indicators looked at again.
    virtual void CheckCalibrationFiles() = 0;
    // After the frame of a capture has been stored.
    virtual void EnableAfterBrightCapture() = 0;
    virtual void EnableAfterDarkCapture() = 0;
    // Where calibration files written are recorded.
    virtual audit::Trail& auditTrail() const = 0;

protected:
    ~CalibrationCaptureView() = default;
};
