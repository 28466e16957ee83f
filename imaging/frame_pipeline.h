// The frame pipeline: what the console does with each EV_IMAGE report.
//
// It moves the progress bar, shows partial frames band by band (the detector
// sends the bottom band first, so bands 5 down to 0), and copies every
// complete frame from the receive buffer into the frame store's working
// frame and uses it by the acquisition mode:
// - ACQ_NORMAL: corrects it with the calibration data of the correction
//   folder (the bright frame nearest to the frame's 90th-percentile level,
//   the dark frame, the bad pixel map), filters, rotates, writes the raw
//   output file and shows it (normal_frame.cpp);
// - ACQ_BRIGHT / ACQ_DARK: stores it uncorrected as a bright frame or as the
//   dark frame in the calibration folder and returns to ACQ_NORMAL
//   (frame_captures.cpp); during an averaging run of the Calibration page
//   it hands each frame to the page and stores only the mean, after the last;
//   a failed transfer ends such a run, and so does a report in another mode
//   or a lost link (the detector was taken for something else);
// - ACQ_INIT: acknowledges the detector initialisation and clears it.
// Failures are told in message boxes owned by the main window. Runs on the
// GUI thread, inside the detector event handler; no frame-sized allocation.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "calibration/calibration_capture_view.h"
#include "core/detector_link.h"
#include "core/event_log.h"
#include "core/frame_display.h"
#include "core/frame_store.h"
#include "core/working_frame.h"
#include "correction/image_library.h"
#include "imaging/acquisition_controls.h"
#include "imaging/exposure_index_meter.h"
#include "imaging/frame_files.h"
#include "platform/local_time.h"
#include "zelvar_module.h"

class CalibrationStore;
class QWidget;

using ExposureShownHandler = std::function<void(const std::optional<ExposureReading>&)>;

class FramePipeline {
public:
    // Everything given must outlive the pipeline; `owner` owns the message
    // boxes. The nearest bright level comes from `store`; `captures` takes
    // the frames of bright and dark captures.
    FramePipeline(DetectorLink& link, EventLog& log, AcquisitionControls& controls,
                  FrameStore& frames, CalibrationStore& store, CalibrationCaptureView& captures,
                  FrameDisplay& display, QWidget* owner);

    // Handles one report. The result is the event handler's: 1 when a normal
    // frame could not be corrected for want of calibration data (no usable
    // bright frame, bright or dark file, a bad pixel map that is no map),
    // else 0.
    int32_t HandleImageReport(const ImageReport& report);

    // EV_DISCONNECT: no frame of the link can come any more.
    void LinkLost();

    // The band that the next partial frame shows, counting down from 5.
    int32_t band() const { return m_nBand; }

    // Puts other functions in place of the image-processing library's.
    void setImageLibrary(const ImageLibrary& library) { m_library = library; }

    // What the working frame holds now (core/working_frame.h).
    const WorkingFrameRecord& workingFrame() const { return m_workingFrame; }
    // Told after each corrected normal frame whose raw file was written.
    void setCorrectedFrameHandler(CorrectedFrameHandler handler)
    {
        m_corrected = std::move(handler);
    }
    // Told the working frame's exposure reading (none for most frames)
    // whenever a picture of it is drawn.
    void setExposureShownHandler(ExposureShownHandler handler)
    {
        m_exposureShown = std::move(handler);
    }

private:
    // False when a normal frame stopped at a calibration error.
    bool handleCompleteFrame();
    void showPartialFrame();
    // Shows the whole working frame as the latest picture.
    void showFrame();
    // After a failed transfer: a caption says the picture is not the latest
    // exposure and when the last whole frame came.
    void markPictureNotLatest();
    void tell(const QString& text);

    // normal_frame.cpp
    bool correctNormalFrame();
    bool loadReferenceFrames(const std::string& folder, int brightLevel);
    // False, told, when the correction folder's bad pixel map is there but
    // no map (wrong size, a folder, a FIFO, a link); a missing one is logged.
    bool checkBadPixelMap(const std::string& folder);
    // False when the file could not be written.
    bool writeOutputFile(const std::string& path);

    // frame_captures.cpp
    void storeBrightFrame();
    void storeDarkFrame();
    void acknowledgeInitialisation();
    bool writeCalibrationFile(const std::string& path);
    void tellNotWritten(const std::string& path);

    DetectorLink& m_link;
    EventLog& m_log;
    AcquisitionControls& m_controls;
    FrameStore& m_frames;
    CalibrationStore& m_store;
    CalibrationCaptureView& m_calibration;
    FrameDisplay& m_display;
    QWidget* m_pOwner;
    ImageLibrary m_library = zelvarMasterLibrary();
    int32_t m_nBand = 0;
    WorkingFrameRecord m_workingFrame;
    CorrectedFrameHandler m_corrected;
    // The bright and dark frames in the store's buffers, read again only
    // when their files change.
    frame_files::HeldFrame m_heldBright;
    frame_files::HeldFrame m_heldDark;
    ExposureIndexMeter m_exposureMeter{m_log};
    ExposureShownHandler m_exposureShown;
    std::optional<platform::LocalTime> m_lastImageTime; // of the last whole frame shown
};
