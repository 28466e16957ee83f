// The frame pipeline: what the console does with each EV_IMAGE report.
//
// It moves the progress bar, shows partial frames band by band (the detector
// sends the bottom band first, so bands 5 down to 0), acknowledges the frame
// that answers the detector initialisation, and copies every other complete
// frame from the receive buffer into the Acquisition page's working frame and
// shows it as received. The calibration corrections, the rotation and the raw
// output file join here. GUI thread only.
#pragma once

#include <cstdint>

#include "core/detector_link.h"
#include "core/event_log.h"
#include "core/frame_display.h"
#include "zelvar_module.h"

class CAcquisition;

class FramePipeline {
public:
    // Everything given must outlive the pipeline.
    FramePipeline(DetectorLink& link, EventLog& log, CAcquisition& acquisition,
                  FrameDisplay& display);

    // Handles one report; the result is the event handler's result (0).
    int32_t HandleImageReport(const ImageReport& report);

    // The band that the next partial frame shows, counting down from 5.
    int32_t band() const { return m_nBand; }

private:
    void handleCompleteFrame();
    void showPartialFrame();
    void showFrame();

    DetectorLink& m_link;
    EventLog& m_log;
    CAcquisition& m_acquisition;
    FrameDisplay& m_display;
    int32_t m_nBand = 0;
};
