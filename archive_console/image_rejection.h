// "Reject..." for the current image (the working frame): the operator picks
// a reason (archive_console/reject_dlg.h) and the console
//   - takes each image of the frame still waiting in the send queue out of
//     it, so that it is never sent;
//   - queues a rejection note (archive_io/rejection_note.h) for each image the
//     archive has or is being sent at that moment, which the worker sends
//     like an image;
//   - (a frame already rejected is refused, unless images of it were
//     queued since: those are rejected in turn)
//   - writes a line to the reject log (archive_io/reject_log.h) for each image
//     (one line for a frame never queued), records the rejection in the
//     audit trail and shows the rejects counted by reason in the event log.
// A role that may not take images out of the console (core/operator_role.h,
// Export) may not reject either. GUI thread only.
#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <set>
#include <string>

#include "archive_console/archive_link.h"
#include "archive_console/exported_frame.h"
#include "archive_io/reject_reason.h"
#include "archive_io/status.h"
#include "audit/audit_trail.h"
#include "core/event_log.h"

class QWidget;

// Who rejects: the operator's name and the view (role) they work in.
struct RejectingOperator {
    std::string name;
    std::string view;
};

class ImageRejection {
public:
    // Everything given must outlive this.
    ImageRejection(ExportedFrameSource source, ArchiveLink& archive, EventLog& log);

    // "Reject...": the reason through the reject dialog over `owner`, then
    // Reject. False when nothing was rejected (refused, cancelled, failed).
    bool OnReject(QWidget* owner);
    // Rejects the current frame for `rejection`; the result's message says
    // what failed (the log has a line for each step either way).
    archive::Status Reject(const archive::Rejection& rejection);

    // Whether the current frame was rejected.
    bool CurrentIsRejected() const;
    // "Positioning 2, Patient motion 1 (3 in all)", from the reject log.
    QString CountsText() const;

    // Whether the operator at the console may reject, and who they are.
    void setOperator(std::function<bool()> allowed, std::function<RejectingOperator()> who);
    // Where rejections are recorded; the trail must outlive this.
    void setAuditTrail(audit::Trail& trail) { m_pAudit = &trail; }

private:
    // One image of the frame: withdrawn, or its note queued; the reject log's "archive".
    std::string rejectQueued(const ArchiveLink::QueuedFrame& queued,
                             const archive::Rejection& rejection, archive::Status& status);

    ExportedFrameSource m_source;
    ArchiveLink& m_archive;
    // What was rejected already: frames (by arrival time) and their images
    // (by SOP Instance UID), so that a second "Reject..." neither logs the
    // frame twice nor sends a note for an image taken out of the queue.
    std::set<std::chrono::system_clock::time_point> m_rejectedFrames;
    std::set<std::string> m_rejectedImages;
    EventLog& m_log;
    audit::Trail* m_pAudit = &audit::discard();
    std::function<bool()> m_allowed = [] { return true; };
    std::function<RejectingOperator()> m_who = [] {
        return RejectingOperator{"operator", "operator"};
    };
};
