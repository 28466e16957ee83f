// Automatic sending: with AutoSend on, every corrected normal frame that the
// pipeline wrote becomes a DICOM file (of the session's patient, Anonymous
// unless one was entered) in the send queue, windowed as the console shows
// it. The DICOM file is made from the pixels the raw file was written from,
// which a later exposure cannot touch; the send itself runs on the queue's
// worker thread. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "archive_console/archive_link.h"
#include "archive_console/exported_frame.h"
#include "archive_console/patient_session.h"
#include "archive_io/display_window.h"
#include "core/event_log.h"
#include "core/working_frame.h"

class QWidget;

// The DICOM window matching the console's picture (display shift,
// brightness, contrast: archive::windowForDisplay).
using DisplayWindowSource = std::function<archive::DisplayWindow()>;

class AutoSend {
public:
    // Everything given must outlive this; `owner` owns the message boxes.
    AutoSend(ExportedFrameSource source, DisplayWindowSource window, ArchiveLink& archive,
             PatientSession& patient, EventLog& log, QWidget* owner);

    // The pipeline wrote a corrected frame (core/working_frame.h): queued
    // when AutoSend is on. A frame that cannot be queued is told in the
    // event log and a message box; its raw file stays as written.
    void OnCorrectedFrame(const WorkingFrameRecord& record, const uint16_t* pixels);

private:
    ExportedFrameSource m_source;
    DisplayWindowSource m_window;
    ArchiveLink& m_archive;
    PatientSession& m_patient;
    EventLog& m_log;
    QWidget* m_pOwner;
};
