// Export of the working frame from the image viewer: the File menu entries
// "Export TIFF...", "Export PNG...", "Export DICOM..." and "Send to PACS".
// The file is the frame as the raw file holds it (16-bit, never the 8-bit
// picture); a DICOM file carries the viewer's present window. Files go
// through the file dialog service, proposed beside the frame's raw file and
// named after it; each is written under a temporary name and renamed, so a
// failure (told in a message box naming the file) leaves no partial file.
// "Send to PACS" puts the DICOM file into the send queue. GUI thread only.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "archive_console/archive_link.h"
#include "archive_console/exported_frame.h"
#include "archive_console/patient_session.h"
#include "archive_io/display_window.h"
#include "core/event_log.h"
#include "core/permission_gate.h"

class ViewerWindow;

enum class ExportFormat { Tiff, Png, Dicom };

class FrameExport : public QObject {
    Q_OBJECT
public:
    // Everything given must outlive the export.
    FrameExport(ExportedFrameSource source, ArchiveLink& archive, PatientSession& patient,
                EventLog& log);

    // Adds the four entries to the viewer's File menu.
    void AddViewerEntries(ViewerWindow& viewer);

    // "Export ...": the patient (for DICOM), then the file through the file
    // dialog service, then the file. False when nothing was written.
    bool OnExport(ExportFormat format, ViewerWindow& viewer);
    // "Send to PACS": the patient, then the DICOM file into the send queue.
    bool OnSendToPacs(ViewerWindow& viewer);

    // Writes the frame as `hostPath`; a failure is told in a message box
    // over `owner` and in the event log. For DICOM, `window` and the
    // session's patient are used.
    bool ExportTo(ExportFormat format, const QString& hostPath,
                  const archive::DisplayWindow& window, QWidget* owner);

    // The file proposed for the frame: its raw file with the format's
    // extension, or "C:\DR_DATA\Frame" with it when no raw file was written.
    QString ProposedPath(ExportFormat format) const;
    // Whether the current frame was rejected: "Send to PACS" then refuses it.
    void setRejectedCheck(std::function<bool()> rejected) { m_rejected = std::move(rejected); }
    // Where exports are recorded; the trail must outlive the export.
    void setAuditTrail(audit::Trail& trail) { m_pAudit = &trail; }
    // Asked before each export and send.
    void setPermissionGate(PermissionGate gate) { m_gate = std::move(gate); }

private:
    ExportedFrameSource m_source;
    ArchiveLink& m_archive;
    PatientSession& m_patient;
    EventLog& m_log;
    audit::Trail* m_pAudit = &audit::discard();
    std::function<bool()> m_rejected = [] { return false; };
    PermissionGate m_gate = allowEverything();
};

// The DICOM window with the viewer's present ends (viewer/window_level.h):
// centre (lowest + highest + 1) / 2, width as set.
archive::DisplayWindow viewerWindowOf(const ViewerWindow& viewer);
