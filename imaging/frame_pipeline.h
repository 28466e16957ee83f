// The frame pipeline: what the console does with each EV_IMAGE report.
//
// It moves the progress bar, shows partial frames band by band (the detector
// sends the bottom band first, so bands 5 down to 0), and copies every
// complete frame from the receive buffer into the frame store's working
// frame (all but its six bands when they were shown as they came) and uses
// it by the acquisition mode:
// - ACQ_NORMAL: corrects it with the calibration data of the correction
//   folder (the bright frame nearest to the frame's 90th-percentile level,
//   the dark frame, the bad pixel map), filters, rotates, shows it and
//   queues the raw output file, written with its sync on a thread of its
//   own (normal_frame.cpp): the next exposure is received meanwhile; in
//   the console the corrections run on a thread of their own too
//   (setCorrectionThread), and the handler answers the module once the
//   calibration data is found, before the frame is corrected;
// - ACQ_BRIGHT / ACQ_DARK: stores it uncorrected as a bright frame or as the
//   dark frame in the calibration folder and returns to ACQ_NORMAL
//   (frame_captures.cpp); during an averaging run of the Calibration page
//   it hands each frame to the page and stores only the mean, after the last;
//   a failed transfer ends such a run, and so does a report in another mode
//   or a lost link (the detector was taken for something else);
// - ACQ_INIT: acknowledges the detector initialisation and clears it.
// Failures are told in message boxes owned by the main window. Runs on the
// GUI thread, inside the detector event handler; no frame-sized allocation
// (the raw file writer's buffers are made once, with the pipeline).
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "calibration/calibration_capture_view.h"
#include "core/acquisition_settings.h"
#include "core/detector_link.h"
#include "core/display_settings.h"
#include "core/event_log.h"
#include "core/frame_display.h"
#include "core/frame_store.h"
#include "core/working_frame.h"
#include "correction/correct_frame.h"
#include "correction/image_library.h"
#include "imaging/acquisition_progress_view.h"
#include "imaging/correction_worker.h"
#include "imaging/exposure_index_meter.h"
#include "imaging/frame_files.h"
#include "imaging/raw_frame_writer.h"
#include "platform/local_time.h"
#include "zelvar_module.h"

class CalibrationStore;
class QWidget;

using ExposureShownHandler = std::function<void(const std::optional<ExposureReading>&)>;

class FramePipeline {
public:
    // Everything given must outlive the pipeline; `owner` owns the message
    // boxes. The nearest bright level comes from `store`; `captures` takes
    // the frames of bright and dark captures; the display shift chosen for a
    // normal frame goes into `displaySettings`, which `display` converts with.
    FramePipeline(DetectorLink& link, EventLog& log, AcquisitionProgressView& progress,
                  FrameStore& frames, DisplaySettings& displaySettings, CalibrationStore& store,
                  CalibrationCaptureView& captures, FrameDisplay& display, QWidget* owner);
    // Finishes the frame being corrected (shown, its file queued).
    ~FramePipeline();

    // Handles one report with the acquisition settings as the caller read
    // them for it (the Acquisition page's controls, just before the call):
    // "Full load image" for a band, the corrections, rotation and output file
    // for a normal frame. The result is the event handler's: 1 when a normal
    // frame could not be corrected for want of calibration data (no usable
    // bright frame, bright or dark file, a bad pixel map that is no map),
    // else 0; the raw file is written after it returns, whatever becomes of it.
    // With a correction thread, a normal frame is corrected, shown and its
    // file queued after the handler returns, and before the next report or
    // finishCorrection returns.
    int32_t HandleImageReport(const ImageReport& report, const AcquisitionSettings& settings);

    // EV_DISCONNECT: no frame of the link can come any more.
    void LinkLost();

    // The band that the next partial frame shows, counting down from 5.
    int32_t band() const { return m_nBand; }

    // Puts other functions in place of the image-processing library's.
    void setImageLibrary(const ImageLibrary& library) { m_library = library; }
    // Writes raw output files with `write` from now on (after finishing the
    // writes in progress); none: the durable file write.
    void setRawFileWrite(frame_files::RawFrameWriter::WriteFunction write);

    // Corrects normal frames on a thread of their own (true) or in the
    // handler (false, as built), after finishing the frame in the works.
    void setCorrectionThread(bool own);
    // Waits for the frame being corrected, if any, and puts it in place:
    // the working frame, the picture, its raw file queued. Whoever reads the
    // working frame between reports calls it first.
    void finishCorrection();

    // Finishes the frame being corrected, then waits until every raw output
    // file queued is on disk (or failed) and tells each as its own report
    // would: "Saved:", the handler, or the failure. The console calls it
    // before it ends.
    void finishWrites();

    // What the working frame holds now (core/working_frame.h).
    const WorkingFrameRecord& workingFrame() const { return m_workingFrame; }
    // Told after each corrected normal frame whose raw file was written,
    // with that frame's record and pixels (the working frame may hold a
    // later one by then).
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
    bool handleCompleteFrame(const AcquisitionSettings& settings);
    void showPartialFrame();
    // Shows the whole working frame as the latest picture.
    void showFrame();
    // After a failed transfer: a caption says the picture is not the latest
    // exposure and when the last whole frame came.
    void markPictureNotLatest();
    void tell(const QString& text);

    // normal_frame.cpp
    // False, told, at a calibration error; else the frame is on its way
    // through the corrections.
    bool correctNormalFrame(const AcquisitionSettings& settings);
    // The corrected frame becomes the working frame, queued for its file
    // and shown.
    void publishCorrectedFrame(const correction::CorrectionRecord& record,
                               const std::string& folder, const std::string& outputPath);
    bool loadReferenceFrames(const std::string& folder, int brightLevel);
    // False, told, when the correction folder's bad pixel map is there but
    // no map (wrong size, a folder, a FIFO, a link); a missing one is logged.
    bool checkBadPixelMap(const std::string& folder);
    // Queues the working frame's raw file; its report comes later on this
    // thread (outputFileWritten).
    void writeOutputFile(const std::string& path);
    void outputFileWritten(const std::string& path, WorkingFrameRecord record, uint64_t frameNumber,
                           const platform::Status& written, const uint8_t* frame);

    // frame_captures.cpp
    void storeBrightFrame();
    void storeDarkFrame();
    void acknowledgeInitialisation();
    bool writeCalibrationFile(const std::string& path);
    void tellNotWritten(const std::string& path);

    DetectorLink& m_link;
    EventLog& m_log;
    AcquisitionProgressView& m_progress;
    FrameStore& m_frames;
    DisplaySettings& m_displaySettings;
    CalibrationStore& m_store;
    CalibrationCaptureView& m_calibration;
    FrameDisplay& m_display;
    QWidget* m_pOwner;
    ImageLibrary m_library = zelvarMasterLibrary();
    int32_t m_nBand = 0;
    // The bands of the frame now arriving that are in the working frame
    // already, one bit each (bit k: band k).
    unsigned m_bandsTaken = 0;
    WorkingFrameRecord m_workingFrame;
    // Counts the frames the working frame took, whole or in bands: a raw
    // file's report changes the record only if its frame is still there.
    uint64_t m_workingFrameNumber = 0;
    CorrectedFrameHandler m_corrected;
    // The bright and dark frames in the store's buffers, read again only
    // when their files change.
    frame_files::HeldFrame m_heldBright;
    frame_files::HeldFrame m_heldDark;
    ExposureIndexMeter m_exposureMeter{m_log};
    ExposureShownHandler m_exposureShown;
    std::optional<platform::LocalTime> m_lastImageTime; // of the last whole frame shown
    // Lives on the GUI thread: the writer's reports are queued calls to it.
    // Declared before the writer, which goes first and sends no more.
    QObject m_writeReports;
    std::unique_ptr<frame_files::RawFrameWriter> m_writer;
    // Lives on the GUI thread: the correction thread's reports are queued
    // calls to it. The worker goes before it and posts no more.
    QObject m_correctionReports;
    std::unique_ptr<CorrectionWorker> m_correction = std::make_unique<CorrectionWorker>();
};
