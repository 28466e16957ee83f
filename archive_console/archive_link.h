// The console's link to the archive (PACS): the settings in
// "C:\DR_DATA\Archive.ini", the send queue in "C:\DR_DATA\Send_Queue" and the
// worker thread that empties it, and "Test connection". Every line the
// archive side has for the operator reaches the event log on the GUI thread.
//
// The queue is opened (and the sending started) at console start when
// AutoSend is on or images wait in it from an earlier run, else at the first
// image queued. Nothing is sent while no archive host is set; the images wait.
// With a commitment port set, each stored image stays queued until the
// archive's storage commitment report, taken on that port, confirms it.
// The public functions run on the GUI thread.
#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "archive_console/exported_frame.h"
#include "archive_console/patient_entry.h"
#include "archive_io/archive_settings.h"
#include "archive_io/display_window.h"
#include "archive_io/queue_withdraw.h"
#include "archive_io/rejection_note.h"
#include "archive_io/send_queue.h"
#include "archive_io/send_queue_worker.h"
#include "archive_io/status.h"
#include "archive_io/storage_commitment.h"
#include "audit/audit_trail.h"
#include "core/event_log.h"

class ArchiveLink : public QObject {
    Q_OBJECT
public:
    // `log` must outlive the link.
    explicit ArchiveLink(EventLog& log);
    // Shuts down (if not yet done).
    ~ArchiveLink() override;

    // At console start: reads the settings (a missing file gives the
    // defaults and stays missing; warnings and errors go to the event log)
    // and starts sending when AutoSend is on or images wait in the queue.
    void Start();

    const archive::ArchiveSettings& settings() const { return m_settings; }
    // Writes the settings file and puts the settings in force: the sender
    // uses the new archive from its next image on, and every waiting image
    // is due at once. Invalid values are refused and nothing changes.
    archive::Status SaveSettings(const archive::ArchiveSettings& settings);

    // Queues a whole DICOM file for the archive: on disk when this returns,
    // sent off the GUI thread. `name` receives its queue file name.
    archive::Status Queue(std::span<const std::uint8_t> dicomFile, std::string* name = nullptr);
    // Queues the frame as a DICOM file made with the settings in force, of
    // `patient`, with `window` for presentation.
    archive::Status QueueFrame(const ExportedFrame& frame, const PatientEntry& patient,
                               const archive::DisplayWindow& window, std::string* name = nullptr);

    // "Test connection": a C-ECHO to `connection` on a thread of its own. Its
    // result line goes to the event log, a success makes every waiting image
    // due, then `done` runs on the GUI thread unless `context` is gone.
    // False (and nothing done) while another test runs.
    bool TestConnection(const archive::PacsConnection& connection, QObject* context,
                        std::function<void(bool ok)> done);
    bool IsTesting() const { return m_bTesting; }

    // An image queued by QueueFrame: its queue name, what its rejection note
    // needs, and the frame it was made of (WorkingFrameRecord::acquired).
    struct QueuedFrame {
        std::chrono::system_clock::time_point acquired;
        std::string name;
        archive::RejectedImage image;
    };
    // The images queued of the frame acquired at `acquired` (the last few
    // frames' are remembered), oldest first.
    std::vector<QueuedFrame> QueuedOf(std::chrono::system_clock::time_point acquired) const;
    // Takes a queued image out of the queue before it is sent (see
    // archive_io/queue_withdraw.h for an image being sent meanwhile).
    archive::WithdrawResult Withdraw(const QueuedFrame& queued);

    // The queue, nullptr until it is opened; whether the worker runs.
    archive::SendQueue* queue() const { return m_queue.get(); }
    bool IsSending() const { return m_worker != nullptr; }
    // Whether the archive's storage commitment reports are being taken.
    bool IsListening() const { return m_listener != nullptr; }

    // Where settings saved and images queued and sent are recorded; set
    // before Start (the worker records too). The trail must outlive the link.
    void setAuditTrail(audit::Trail& trail) { m_pAudit = &trail; }

    // Stops the worker after the image under way, waiting for it at most the
    // archive's time-out (a note in the event log says so, and the window
    // keeps painting meanwhile); a send still under way then is cut short
    // and its image stays queued. Waits for a connection test and lets go of
    // the queue. Safe to repeat.
    void Shutdown();

private:
    // Opens the send queue; a failure names the queue's folder.
    archive::Status openQueue();
    void rememberQueued(QueuedFrame queued);
    void startSending();
    // With a commitment port set: listens for the archive's reports, or
    // says in the event log why it cannot.
    void startListening();
    // What the worker asks the archive to commit with; empty when off.
    archive::CommitFunction commitment();
    // The listener's thread: a report applied to the queue, each image
    // committed recorded, and the queue's state in the event log.
    void takeReport(const archive::CommitmentReport& report);
    void joinTest();
    // The worker thread: the archive's answer to each image.
    static void recordSent(audit::Trail& trail, const std::vector<archive::StoreResult>& results);
    // Any thread: the line is added to the event log on the GUI thread.
    void carryToLog(const std::string& line);

    EventLog& m_log;
    audit::Trail* m_pAudit = &audit::discard();
    archive::ArchiveSettings m_settings;
    // What the worker sends to; guarded, as the settings may change meanwhile.
    mutable std::mutex m_connectionMutex;
    archive::PacsConnection m_connection;
    std::unique_ptr<archive::SendQueue> m_queue;
    std::unique_ptr<archive::QueueWithdrawal> m_withdrawal; // with the queue
    std::vector<QueuedFrame> m_queuedFrames;                // the newest last
    std::shared_ptr<archive::SendStop> m_stop;              // of the worker's sends
    std::unique_ptr<archive::SendQueueWorker> m_worker;
    // Stopped before the worker; its reports go to the queue, and wake the
    // worker (once there is one) when an image is to be sent again.
    std::unique_ptr<archive::CommitmentListener> m_listener;
    std::atomic<archive::SendQueueWorker*> m_reportWorker{nullptr};
    std::atomic<bool> m_bTesting{false};
    archive::SendStop m_testStop; // of the connection test, cut at shutdown
    std::thread m_test;
};
