/*
 * Rejects the current frame and records the rejection. OnReject checks the operator's permission
 * and the frame, runs the reject dialog with the counts so far, then calls Reject. Reject checks
 * the rejection and gathers the frame's images listed by QueuedOf that were not handled before. It
 * passes each image to rejectQueued, which either withdraws it or queues a rejection note. Each
 * outcome becomes a reject log line and an audit record. m_rejectedFrames and m_rejectedImages
 * carry what was handled from one call to the next, and CountsText reads the log back to count by
 * reason.
 */
#include "archive_console/image_rejection.h"

#include <vector>

#include "archive_console/reject_dlg.h"
#include "archive_io/reject_log.h"
#include "archive_io/rejection_note.h"
#include "platform/paths.h"
#include "platform/services.h"
#include "resources/reject_dlg_ids.h"

namespace {

// Built again at each use from the archive's reject folder and log name, joined with a backslash
// and turned into a host path.
std::filesystem::path rejectLog()
{
    return paths::toHostPath(std::string(archive::kRejectFolder) + "\\" + archive::kRejectLogName);
}

QString labelOf(archive::RejectReason reason)
{
    // The size is passed explicitly because a string_view's data need not end in a null character.
    const std::string_view label = archive::infoOf(reason).label;
    return QString::fromUtf8(label.data(), qsizetype(label.size()));
}

} // namespace

ImageRejection::ImageRejection(ExportedFrameSource source, ArchiveLink& archive, EventLog& log)
    : m_source(std::move(source)), m_archive(archive), m_log(log)
{
}

// Both callbacks must be callable, because OnReject and Reject call them without checking.
void ImageRejection::setOperator(std::function<bool()> allowed,
                                 std::function<RejectingOperator()> who)
{
    m_allowed = std::move(allowed);
    m_who = std::move(who);
}

bool ImageRejection::OnReject(QWidget* owner)
{
    // Permission is checked before anything else, so a refused operator sees no message about the
    // frame.
    if (!m_allowed()) {
        AfxMessage(owner, QStringLiteral("Rejecting images is not allowed in this view."));
        return false;
    }
    const ExportedFrame frame = m_source();
    // Reject repeats this check because it can also be called without the dialog.
    if (!frame.valid() || !frame.record.complete) {
        AfxMessage(owner, QStringLiteral("There is no image to reject."));
        return false;
    }
    // Checked before the dialog opens, so the operator is not asked for a reason that would then
    // be refused.
    if (CurrentIsRejected()) {
        AfxMessage(owner, QStringLiteral("The image was rejected already."));
        return false;
    }
    CRejectDlg dialog(owner);
    // The counts come from reading the reject log file; a read failure is shown as text in the
    // dialog rather than stopping the rejection.
    dialog.m_strCounts = CountsText();
    // Cancel, or any other end than OK, rejects nothing.
    if (CRejectDlg::runModal(dialog) != reject_dlg_ids::kIdOk)
        return false;
    const archive::Status status = Reject(dialog.m_rejection);
    if (!status.ok())
        messageBoxes().show(owner, applicationTitle(), QString::fromStdString(status.message()),
                            MessageIcon::Warning);
    // Any failure returns false, even when some images were already withdrawn or notes queued
    // before a later step failed.
    return status.ok();
}

archive::Status ImageRejection::Reject(const archive::Rejection& rejection)
{
    // An unacceptable reason or text is refused before the queue, the sets or the log are touched.
    if (archive::Status valid = archive::checkRejection(rejection); !valid.ok())
        return valid;
    const ExportedFrame frame = m_source();
    if (!frame.valid() || !frame.record.complete)
        return archive::Status::failure("There is no image to reject.");
    // The operator is fetched once, so every entry of one rejection carries the same name and
    // view.
    const RejectingOperator who = m_who();
    const QString reason = labelOf(rejection.reason);

    archive::Status status = archive::Status::success();
    std::vector<archive::RejectEntry> entries;
    // Each entry gets its own timestamp, with `what` (the outcome string) as its last field. A
    // null image leaves the procedure and the three UIDs empty, which is how the line for a frame
    // that was never queued is written.
    const auto entry = [&](const archive::RejectedImage* image, const std::string& what) {
        archive::RejectEntry e{archive::rejectTimeNow(),
                               {},
                               rejection.reason,
                               rejection.text,
                               who.name,
                               who.view,
                               {},
                               {},
                               {},
                               what};
        if (image != nullptr) {
            e.procedure = image->accessionNumber;
            e.studyInstanceUid = image->studyInstanceUid;
            e.seriesInstanceUid = image->seriesInstanceUid;
            e.sopInstanceUid = image->sopInstanceUid;
        }
        entries.push_back(std::move(e));
    };
    std::vector<ArchiveLink::QueuedFrame> queued;
    // Images whose SOP Instance UID is already in m_rejectedImages are skipped, so a repeated
    // Reject neither withdraws an image again nor sends a second note for it.
    for (ArchiveLink::QueuedFrame& image : m_archive.QueuedOf(frame.record.acquired))
        if (m_rejectedImages.count(image.image.sopInstanceUid) == 0)
            queued.push_back(std::move(image));
    // insert's second member is false when the time was already present. For example, if two
    // images were handled earlier and no new image was queued since, `again` is true and `queued`
    // is empty, so the call is refused. If one image was queued since, it goes on and handles that
    // image.
    const bool again = !m_rejectedFrames.insert(frame.record.acquired).second;
    if (again && queued.empty())
        return archive::Status::failure("The image was rejected already.");
    for (const ArchiveLink::QueuedFrame& image : queued) {
        entry(&image.image, rejectQueued(image, rejection, status));
        // The UID is remembered whatever rejectQueued returned, so an image whose note failed is
        // not taken up by a later Reject.
        m_rejectedImages.insert(image.image.sopInstanceUid);
    }
    if (queued.empty()) {
        // Never queued: nothing left the console, and there is nothing to withdraw.
        entry(nullptr, archive::kRejectNotSent);
        m_log.AddLog(QStringLiteral("Image rejected (%1); it was never sent.").arg(reason));
    }

    // Every entry is appended on its own, and a failed append does not stop the rest. Only the
    // first failure is kept in status. The audit outcome follows status at that moment, so after
    // any failure this entry and all later ones are recorded as failures.
    for (const archive::RejectEntry& e : entries) {
        const archive::Status logged = archive::appendRejectEntry(rejectLog(), e);
        if (!logged.ok()) {
            m_log.AddLog(QStringLiteral("The reject log cannot be written: ")
                         + QString::fromStdString(logged.message()));
            if (status.ok())
                status = logged;
        }
        // For example, UID "1.2.3" with accession "A7" gives "1.2.3 accession A7 reason <code>
        // <outcome>". A frame that was never queued gives "frame reason <code> <outcome>".
        const std::string object = (e.sopInstanceUid.empty() ? "frame" : e.sopInstanceUid)
            + (e.procedure.empty() ? "" : " accession " + e.procedure) + " reason "
            + std::string(archive::infoOf(e.reason).code) + " " + e.archive;
        m_pAudit->record("image.rejected", object, status.ok() ? audit::kSuccess : audit::kFailure);
    }
    // The log is read back after the appends, so the counts include this rejection unless writing
    // it failed.
    m_log.AddLog(QStringLiteral("Rejected images: ") + CountsText());
    return status;
}

std::string ImageRejection::rejectQueued(const ArchiveLink::QueuedFrame& queued,
                                         const archive::Rejection& rejection,
                                         archive::Status& status)
{
    const QString reason = labelOf(rejection.reason);
    // Withdrawal comes first; an image taken out of the queue never reaches the archive, so it
    // needs no note.
    const archive::WithdrawResult withdrawn = m_archive.Withdraw(queued);
    if (withdrawn.outcome == archive::Withdrawal::Withdrawn) {
        m_log.AddLog(QStringLiteral("Image rejected (%1): %2; it is never sent.")
                         .arg(reason, QString::fromStdString(withdrawn.text)));
        return archive::kRejectWithdrawn;
    }
    // In the archive, on its way there, or still queued because it could
    // not be moved: the archive is told, whichever it is.
    if (withdrawn.outcome == archive::Withdrawal::Failed)
        m_log.AddLog(QString::fromStdString(withdrawn.text));
    std::vector<std::uint8_t> note;
    std::string noteUid;
    archive::Status made = archive::encodeRejectionNote(
        queued.image, rejection, m_archive.settings().uidRoot, note, &noteUid);
    std::string noteName;
    // The note is queued only if encoding succeeded, so `made` holds whichever step failed first.
    if (made.ok())
        made = m_archive.Queue(note, &noteName);
    if (!made.ok()) {
        m_log.AddLog(QStringLiteral("Image rejected (%1), but its rejection note cannot be "
                                    "queued: %2")
                         .arg(reason, QString::fromStdString(made.message())));
        // status accumulates across images; only the first failure is kept.
        if (status.ok())
            status = made;
        return archive::kRejectNotSent;
    }
    m_log.AddLog(QStringLiteral("Image rejected (%1): rejection note %2 naming %3 queued for the "
                                "archive as %4.")
                     .arg(reason, QString::fromStdString(noteUid),
                          QString::fromStdString(queued.image.sopInstanceUid),
                          QString::fromStdString(noteName)));
    return archive::kRejectNoteSent;
}

bool ImageRejection::CurrentIsRejected() const
{
    const ExportedFrame frame = m_source();
    // A frame that is not complete never counts as rejected, even if its time is in the set.
    return frame.record.complete && m_rejectedFrames.count(frame.record.acquired) != 0;
}

QString ImageRejection::CountsText() const
{
    std::vector<archive::RejectEntry> entries;
    // A read failure comes back as text rather than a status, so callers can show it in the dialog
    // or the event log as it stands.
    if (archive::Status read = archive::readRejectLog(rejectLog(), entries); !read.ok())
        return QStringLiteral("the reject log cannot be read: ")
            + QString::fromStdString(read.message());
    if (entries.empty())
        return QStringLiteral("none so far");
    QStringList parts;
    // For example, two Positioning entries and one Patient motion entry give "Positioning 2,
    // Patient motion 1 (3 in all)", in the order countByReason yields.
    for (const auto& [reason, count] : archive::countByReason(entries))
        parts << QStringLiteral("%1 %2").arg(labelOf(reason)).arg(count);
    return parts.join(QStringLiteral(", ")) + QStringLiteral(" (%1 in all)").arg(entries.size());
}
