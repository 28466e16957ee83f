// Everything the console does to take frames out: export from the image
// viewer, the patient of the session, the archive link with its send queue.
// The main window builds one, starts it, hands it each viewer it builds and
// shuts it down with itself. GUI thread only.
#pragma once

#include "archive_console/archive_link.h"
#include "archive_console/auto_send.h"
#include "archive_console/exported_frame.h"
#include "archive_console/frame_export.h"
#include "archive_console/image_rejection.h"
#include "archive_console/patient_session.h"
#include "archive_console/worklist_window.h"
#include "core/event_log.h"

#include <memory>

class QWidget;
class ViewerWindow;

class ExportConsole {
public:
    // `source` gives the working frame and its record, `window` the DICOM
    // window of the console's picture (for automatic sending); `log` and
    // `owner` (of the message boxes) must outlive the console.
    ExportConsole(ExportedFrameSource source, DisplayWindowSource window, EventLog& log,
                  QWidget* owner);

    // At console start, once the event log shows: reads the archive settings
    // and starts sending what waits in the queue.
    void Start();
    // Adds the export entries, "Reject..." and "Worklist..." to the viewer's File menu.
    void AttachViewer(ViewerWindow& viewer);
    // The pipeline wrote a corrected frame: sent when AutoSend is on.
    void OnCorrectedFrame(const WorkingFrameRecord& record, const uint16_t* pixels)
    {
        m_autoSend.OnCorrectedFrame(record, pixels);
    }
    // Window menu "PACS Settings...": the archive settings dialog, modally.
    void OnPacsSettings(QWidget* owner);
    // "Worklist...": the Worklist window (one, kept while the console runs),
    // shown and raised over `owner`, asking the provider when it opens.
    void OnWorklist(QWidget* owner);
    // The console locks: the window's list of patients goes out of sight.
    void HideWorklist();
    // Window menu "Worklist Settings...": the worklist settings dialog, modally.
    void OnWorklistSettings(QWidget* owner);
    // Where the export side records its events; before Start. The trail
    // must outlive the console.
    void setAuditTrail(audit::Trail& trail);
    // Stops the sending (bounded by the archive's time-out).
    void Shutdown();

    ArchiveLink& archive() { return m_archive; }
    PatientSession& patient() { return m_patient; }
    FrameExport& frameExport() { return m_export; }
    ImageRejection& rejection() { return m_rejection; }
    // The Worklist window once opened, else nullptr.
    WorklistWindow* worklistWindow() const { return m_worklist.get(); }

private:
    EventLog& m_log;
    ArchiveLink m_archive;
    PatientSession m_patient;
    FrameExport m_export;
    AutoSend m_autoSend;
    ImageRejection m_rejection;
    std::unique_ptr<WorklistWindow> m_worklist;
};
