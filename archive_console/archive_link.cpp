/*
 * Connects the console to the archive. It reads the archive settings and opens the send queue on
 * demand. It starts a sending worker only once an archive host is set, plus a commitment listener
 * when a port is configured. The worker's store callback copies the current connection under
 * m_connectionMutex and records the archive's answers in the audit trail. Lines from other threads
 * reach the event log through carryToLog, connection tests run one at a time on their own thread,
 * and Shutdown takes everything down in order.
 */
#include "archive_console/archive_link.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

#include <chrono>

#include <filesystem>
#include <vector>

#include "archive_console/dicom_frame.h"
#include "archive_io/pacs_client.h"
#include "archive_io/reject_log.h"
#include "platform/paths.h"

namespace {

std::filesystem::path queueFolder()
{
    return paths::toHostPath(archive::kSendQueueFolder);
}

// Images left by an earlier run: queue files, not unfinished writes.
bool imagesWait()
{
    // With the error_code overload, a missing or unreadable folder gives an empty range, and the
    // answer is false.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(queueFolder(), error)) {
        const std::string name = entry.path().filename().string();
        // Dot-prefixed names are unfinished writes, which the queue scan deletes, so they do not
        // count as waiting images.
        if (!name.empty() && name.front() != '.' && entry.path().extension() == ".dcm")
            return true;
    }
    return false;
}

// The TLS files as the settings name them, in the console's own path texts.
archive::PacsConnection onHost(archive::PacsConnection connection)
{
    // Empty TLS paths stay empty; only the files that are named get mapped.
    for (std::string* path :
         {&connection.tls.certificate, &connection.tls.privateKey, &connection.tls.trustedCa})
        if (!path->empty())
            *path = paths::toHostPath(*path).string();
    return connection;
}

} // namespace

ArchiveLink::ArchiveLink(EventLog& log) : m_log(log) { }

ArchiveLink::~ArchiveLink()
{
    Shutdown();
}

void ArchiveLink::Start()
{
    std::vector<std::string> warnings;
    // Warnings are logged even when reading fails; m_settings then holds whatever
    // readArchiveSettings left in it.
    const archive::Status read = archive::readArchiveSettings(
        paths::toHostPath(archive::kArchiveSettingsPath), m_settings, warnings);
    for (const std::string& warning : warnings)
        m_log.AddLog(QString::fromStdString(warning));
    if (!read.ok())
        m_log.AddLog(QString::fromStdString(read.message()));
    {
        const std::lock_guard lock(m_connectionMutex);
        // The store and commitment callbacks copy m_connection from other threads, so it is
        // changed only under m_connectionMutex.
        m_connection = onHost(m_settings.pacs);
    }
    // The queue opens at start when sending is automatic or an earlier run left images, so those
    // go out without waiting for a new one.
    if (m_settings.autoSend || imagesWait()) {
        if (const archive::Status opened = openQueue(); opened.ok())
            startSending();
        else
            m_log.AddLog(QString::fromStdString(opened.message()));
    }
}

archive::Status ArchiveLink::SaveSettings(const archive::ArchiveSettings& settings)
{
    const archive::Status written =
        archive::writeArchiveSettings(paths::toHostPath(archive::kArchiveSettingsPath), settings);
    // The save is audited whether it succeeded or failed, before the result is acted on.
    m_pAudit->record("settings.saved", archive::kArchiveSettingsPath,
                     written.ok() ? audit::kSuccess : audit::kFailure);
    if (!written.ok())
        return written;
    m_settings = settings;
    m_log.AddLog(QStringLiteral("Archive settings saved."));
    {
        const std::lock_guard lock(m_connectionMutex);
        m_connection = onHost(m_settings.pacs);
    }
    if (m_settings.autoSend && m_queue == nullptr)
        if (const archive::Status opened = openQueue(); !opened.ok())
            m_log.AddLog(QString::fromStdString(opened.message()));
    if (m_worker != nullptr) {
        // The port or the AE titles may have changed.
        m_listener.reset();
        startListening();
        m_worker->setCommitment(commitment());
        // wake(true) retries every queued image at once with the new settings.
        m_worker->wake(true);
    } else {
        // Without a worker, saving a host is what starts sending; startSending still returns early
        // when no queue is open or the host is empty.
        startSending();
    }
    return written;
}

archive::Status ArchiveLink::Queue(std::span<const std::uint8_t> dicomFile, std::string* name)
{
    if (m_queue == nullptr)
        if (archive::Status opened = openQueue(); !opened.ok())
            return opened;
    archive::Status queued = m_queue->enqueue(dicomFile, name);
    if (!queued.ok())
        return queued;
    // A missing host does not fail the call: the image is on disk, and startSending below simply
    // returns.
    if (m_settings.pacs.host.empty())
        m_log.AddLog(QStringLiteral("No archive is set: the image waits in the send queue."));
    if (m_worker != nullptr)
        m_worker->wake();
    else
        startSending();
    return queued;
}

archive::Status ArchiveLink::QueueFrame(const ExportedFrame& frame, const PatientEntry& patient,
                                        const archive::DisplayWindow& window, std::string* name)
{
    archive::DicomImageInfo info = dicomInfoForFrame(frame, m_settings, patient, window);
    std::vector<std::uint8_t> bytes;
    if (archive::Status encoded = encodeFrameDicom(frame, info, bytes); !encoded.ok())
        return encoded;
    // What a rejection note of the image would need, kept while it may be rejected.
    archive::RejectedImage image;
    // The image is parsed from the encoded bytes before it is queued. If that fails, it is still
    // queued but never remembered, so QueuedOf cannot find it for withdrawal.
    const bool readable = archive::readRejectedImage(bytes, image).ok();
    std::string queued;
    archive::Status status = Queue(bytes, &queued);
    if (status.ok() && readable)
        rememberQueued({frame.record.acquired, queued, std::move(image)});
    // When queuing fails, `queued` is empty and the entry names only the SOP instance UID.
    m_pAudit->record("image.queued", queued + " " + info.sopInstanceUid,
                     status.ok() ? audit::kSuccess : audit::kFailure);
    if (name != nullptr)
        *name = queued;
    return status;
}

void ArchiveLink::rememberQueued(QueuedFrame queued)
{
    // Enough for every image of the frames an operator may still reject.
    constexpr std::size_t kRemembered = 64;
    m_queuedFrames.push_back(std::move(queued));
    // Oldest first: the 65th entry pushes out the earliest, so a frame queued long ago can no
    // longer be looked up.
    if (m_queuedFrames.size() > kRemembered)
        m_queuedFrames.erase(m_queuedFrames.begin());
}

std::vector<ArchiveLink::QueuedFrame>
ArchiveLink::QueuedOf(std::chrono::system_clock::time_point acquired) const
{
    std::vector<QueuedFrame> found;
    for (const QueuedFrame& queued : m_queuedFrames)
        if (queued.acquired == acquired)
            found.push_back(queued);
    return found;
}

archive::WithdrawResult ArchiveLink::Withdraw(const QueuedFrame& queued)
{
    // openQueue creates the withdrawal helper, so without it no queue was opened and the image
    // counts as gone.
    if (m_withdrawal == nullptr)
        return {archive::Withdrawal::Gone, queued.name + " is not in the send queue"};
    return m_withdrawal->withdraw(queued.name, queued.image.sopInstanceUid);
}

bool ArchiveLink::TestConnection(const archive::PacsConnection& connection, QObject* context,
                                 std::function<void(bool ok)> done)
{
    // One test at a time: false tells the caller that nothing was started.
    if (m_bTesting)
        return false;
    // m_bTesting is cleared only inside the result posted to this thread, so the last thread has
    // nothing left but to return and this join does not wait long.
    joinTest(); // the last one has posted its result and is ending
    m_bTesting = true;
    m_test =
        std::thread([this, connection, guard = QPointer<QObject>(context), done = std::move(done)] {
            // The test has its own stop, m_testStop, so cutting it leaves sending alone.
            const archive::EchoResult result = archive::echoPacs(onHost(connection), &m_testStop);
            // The result is handled on this object's thread, where m_log, m_bTesting and m_worker
            // are used.
            QMetaObject::invokeMethod(
                this,
                [this, result, guard, done] {
                    m_log.AddLog(QString::fromStdString(result.text));
                    m_bTesting = false;
                    if (result.ok && m_worker != nullptr)
                        m_worker->wake(true); // the archive may be back
                    // The QPointer becomes null if `context` was destroyed meanwhile, and `done`
                    // is then not called.
                    if (guard != nullptr && done)
                        done(result.ok);
                },
                Qt::QueuedConnection);
        });
    return true;
}

void ArchiveLink::Shutdown()
{
    m_listener.reset(); // a report under way is answered first
    if (m_worker != nullptr) {
        m_worker->requestStop();
        if (m_worker->isSending()) {
            int seconds = 0;
            {
                const std::lock_guard lock(m_connectionMutex);
                seconds = m_connection.timeoutSeconds;
            }
            m_log.AddLog(QStringLiteral("Waiting up to %1 s for the image being sent to the "
                                        "archive; if it is not done then, it stays queued.")
                             .arg(seconds));
            // The window keeps painting, but takes no clicks while it closes.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            // Polls every 50 ms until the send ends or the connection time-out has passed, keeping
            // events flowing; after that the connection is cut so the worker can end.
            while (!m_worker->waitEnded(std::chrono::milliseconds(50))
                   && std::chrono::steady_clock::now() < deadline)
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            m_stop->cutNow();
        }
    }
    // Cleared before the worker is destroyed, so takeReport, which checks it, finds no worker to
    // wake.
    m_reportWorker = nullptr;
    // The worker goes before the queue it refers to.
    m_worker.reset();
    m_queue.reset();
    m_testStop.cutNow(); // its answer is of no use to a closing console
    joinTest();
}

archive::Status ArchiveLink::openQueue()
{
    if (archive::Status opened = archive::SendQueue::open(queueFolder(), m_queue); !opened.ok())
        return opened;
    for (const std::string& note : m_queue->notes())
        m_log.AddLog(QString::fromStdString(note));
    // The withdrawal helper is made only once and is kept when the queue is opened again.
    if (m_withdrawal == nullptr)
        m_withdrawal = std::make_unique<archive::QueueWithdrawal>(
            queueFolder(), paths::toHostPath(archive::kRejectFolder));
    // What an earlier run left, in its states.
    if (!m_queue->pending().empty())
        m_log.AddLog(QString::fromStdString("Send queue: " + m_queue->summary()));
    return archive::Status::success();
}

void ArchiveLink::startSending()
{
    // Without an archive the images wait on disk; saving one starts the sending.
    if (m_queue == nullptr || m_worker != nullptr || m_settings.pacs.host.empty())
        return;
    // A fresh stop for each worker; the store and commitment callbacks hold shared copies, so it
    // lives as long as they do.
    m_stop = std::make_shared<archive::SendStop>();
    // Listening before the first pass, which may ask at once for what an
    // earlier run left awaiting commitment.
    startListening();
    m_worker = std::make_unique<archive::SendQueueWorker>(
        *m_queue,
        m_withdrawal->guard([this, stop = m_stop,
                             trail = m_pAudit](const std::vector<std::filesystem::path>& files) {
            archive::PacsConnection connection;
            {
                const std::lock_guard lock(m_connectionMutex);
                // The connection is copied for each batch, so settings saved meanwhile apply from
                // the next batch on.
                connection = m_connection;
            }
            std::vector<archive::StoreResult> results =
                archive::storeToPacs(connection, files, stop.get());
            recordSent(*trail, results);
            return results;
        }),
        [this](const std::string& line) { carryToLog(line); }, m_stop, commitment());
    m_reportWorker = m_worker.get();
}

archive::CommitFunction ArchiveLink::commitment()
{
    // A zero port asks for no commitment, and the empty function tells the worker so.
    if (m_settings.commitmentPort == 0)
        return {};
    // Asked for even while the port cannot be had: the images then stay
    // queued, awaiting a report, rather than being forgotten unconfirmed.
    return [this, stop = m_stop](const std::string& transactionUid,
                                 const std::vector<archive::SopReference>& images) {
        archive::PacsConnection connection;
        {
            const std::lock_guard lock(m_connectionMutex);
            connection = m_connection;
        }
        return archive::requestCommitment(connection, transactionUid, images, stop.get());
    };
}

void ArchiveLink::startListening()
{
    // Reports are applied to the queue, so an open queue and a configured port are both needed.
    if (m_queue == nullptr || m_listener != nullptr || m_settings.commitmentPort == 0)
        return;
    // Over TLS when the archive link is: the same certificate, key and CA.
    const archive::Status listening = archive::CommitmentListener::start(
        m_settings.commitmentPort, onHost(m_settings.pacs),
        [this](const archive::CommitmentReport& report) { takeReport(report); }, m_listener,
        [this](const std::string& refused) { carryToLog(refused); });
    // A port that cannot be had is logged rather than returned, and sending goes on.
    if (!listening.ok())
        m_log.AddLog(QString::fromStdString(listening.message()
                                            + "; stored images stay queued until it can"));
}

void ArchiveLink::takeReport(const archive::CommitmentReport& report)
{
    const archive::CommitmentPass pass = m_queue->applyReport(report);
    for (const std::string& line : pass.log)
        carryToLog(line);
    for (const std::string& committed : pass.committed)
        m_pAudit->record("image.committed", committed);
    // Failed images are sent again only if a worker is running; the local copy of m_reportWorker
    // is what gets checked for null.
    if (archive::SendQueueWorker* worker = m_reportWorker; pass.failed > 0 && worker != nullptr)
        worker->wake(); // to send the failed ones again
    carryToLog("Send queue: " + m_queue->summary());
}

void ArchiveLink::recordSent(audit::Trail& trail, const std::vector<archive::StoreResult>& results)
{
    // An image that never reached the archive (no association) was not sent
    // and stays queued: only the archive's answers are recorded.
    for (const archive::StoreResult& result : results) {
        const std::string name = result.file.filename().string();
        // NotSent results match no branch, so they leave no entry.
        if (result.outcome == archive::StoreOutcome::Accepted)
            trail.record("image.sent", name);
        else if (result.outcome == archive::StoreOutcome::Refused)
            trail.record("image.sent", name + " refused, status " + std::to_string(result.status),
                         audit::kFailure);
        else if (result.outcome == archive::StoreOutcome::Unreadable)
            trail.record("image.sent", name + " unreadable", audit::kFailure);
        else if (result.outcome == archive::StoreOutcome::Damaged)
            trail.record("image.sent", name + " not a whole image, set aside", audit::kFailure);
    }
}

void ArchiveLink::joinTest()
{
    // Does nothing when no test thread was ever started or it was already joined.
    if (m_test.joinable())
        m_test.join();
}

void ArchiveLink::carryToLog(const std::string& line)
{
    // The text is converted here so that the queued call carries its own copy. QueuedConnection
    // runs it in this object's thread, whatever thread called.
    QMetaObject::invokeMethod(
        this, [this, text = QString::fromStdString(line)] { m_log.AddLog(text); },
        Qt::QueuedConnection);
}
