/*
 * Turns each corrected frame the pipeline wrote into a queued archive image while AutoSend is on.
 * The frame's size comes from the source, its pixels and record from the written frame, the
 * patient from the session, and the window from the console's picture. A frame the link refuses is
 * reported in the event log and in a message box.
 */
#include "archive_console/auto_send.h"

#include <string>
#include <vector>

#include "platform/services.h"

AutoSend::AutoSend(ExportedFrameSource source, DisplayWindowSource window, ArchiveLink& archive,
                   PatientSession& patient, EventLog& log, QWidget* owner)
    : m_source(std::move(source)), m_window(std::move(window)), m_archive(archive),
      m_patient(patient), m_log(log), m_pOwner(owner)
{
}

void AutoSend::OnCorrectedFrame(const WorkingFrameRecord& record, const uint16_t* pixels)
{
    // Read afresh at every frame, so AutoSend switched in the settings takes effect from the next
    // frame on.
    if (!m_archive.settings().autoSend)
        return;
    // The source gives the frame's size; the pixels and the record are the
    // written frame's, whatever the working frame holds by now.
    ExportedFrame frame = m_source();
    frame.pixels = pixels;
    frame.record = record;
    std::string name;
    const archive::Status status =
        m_archive.QueueFrame(frame, m_patient.current(), m_window(), &name);
    if (!status.ok()) {
        const QString why = QString::fromStdString(status.message());
        m_log.AddLog(QStringLiteral("Automatic sending failed: ") + why);
        AfxMessage(m_pOwner, why);
        return;
    }
    m_log.AddLog(QStringLiteral("Queued for the archive: ") + QString::fromStdString(name));
}
