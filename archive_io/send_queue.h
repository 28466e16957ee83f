// The queue of images waiting for the archive: a folder on disk, so that no
// image is lost when the archive is down, the link fails or the console stops.
//
// Layout of the folder (by default "C:\DR_DATA\Send_Queue"):
//   queue.lock          locked (flock) by the one program that owns the queue
//   000000000001.dcm    a queued image: a whole DICOM image, written durably
//   000000000002.dcm    before enqueue returns; named by its number in the
//   ...                 order of queueing, with at least twelve digits
//   1000000000000.dcm   (no leading zeros past twelve), sent oldest first
//   .NAME.XXXXXX        a write of NAME that did not finish; removed at open
//   000000000001.commit an image sent and awaiting the archive's storage
//                       commitment: its transaction and SOP UIDs, written
//                       durably before the commitment is asked for
//   rejected/           queued files found not to be whole images, moved
//                       aside with the reason in the log; never deleted
// Without storage commitment an image's file is removed once the archive has
// accepted it (success or success with a warning). With it, the accepted image
// stays, awaiting commitment, until the archive's report says it committed
// it; one the archive reports as failed is sent again, and one whose report
// does not come within RetryPolicy::commitmentWait is asked for again (also
// after a restart, since a report may have come while the console was down).
// Refused, unreadable and unsent images stay and
// are tried again after a delay that doubles with each failure, from
// RetryPolicy::firstDelay up to RetryPolicy::longestDelay. The number of
// failures lives in memory only: after a restart every queued image is due at
// once. Every other entry (a symbolic link or FIFO with a queue name, a
// desktop's trash folder, notes) is left alone, and named once in notes().
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive_io/dicom_file_check.h"
#include "archive_io/pacs_client.h"
#include "archive_io/send_stop.h"
#include "archive_io/status.h"
#include "archive_io/storage_commitment.h"

namespace archive {

struct RetryPolicy {
    std::chrono::milliseconds firstDelay{10'000};
    std::chrono::milliseconds longestDelay{600'000};
    std::size_t filesPerAssociation = 16;
    // How long a report on storage commitment is waited for before it is asked for again.
    std::chrono::milliseconds commitmentWait{60'000};
};

using QueueClock = std::chrono::steady_clock;

// Sends files to the archive, one result per file in order (storeToPacs with
// the current settings, or a double in tests).
using StoreFunction =
    std::function<std::vector<StoreResult>(const std::vector<std::filesystem::path>&)>;

// Asks the archive to commit the images under the transaction UID
// (requestCommitment with the current settings, or a double in tests).
using CommitFunction = std::function<Status(const std::string& transactionUid,
                                            const std::vector<SopReference>& images)>;

enum class ImageState {
    Queued,             // waiting to be sent (again, after a failure: see lastResult)
    AwaitingCommitment, // stored; the archive's report is awaited
};

struct QueuedImage {
    std::string name; // "000000000042.dcm"
    std::filesystem::path path;
    int failures = 0;
    QueueClock::time_point nextAttempt;
    std::string lastResult; // the last failure's log line
    ImageState state = ImageState::Queued;
    // While awaiting commitment: what was stored, and the transaction asked for.
    SopReference sop;
    std::string transactionUid;
};

// "queued", "sent, awaiting commitment", "failed: why" (queued again after a failure).
std::string stateText(const QueuedImage& image);

// What an archive's storage commitment report did to the queue.
struct CommitmentPass {
    std::vector<std::string> log;
    // "000000000042.dcm <SOP Instance UID>" of each image committed and forgotten.
    std::vector<std::string> committed;
    std::size_t failed = 0; // queued to be sent again
};

struct SendPass {
    // Lines for the event log: one per image tried, except that once the
    // archive is found unreachable the further images are summed up in one.
    std::vector<std::string> log;
    std::size_t accepted = 0;
    std::size_t kept = 0;     // tried and still queued
    std::size_t setAside = 0; // not whole images, or no longer regular files
};

class SendQueue {
public:
    // Opens the queue in `folder`, creating the folder when missing. Fails
    // when another program holds the queue or the folder cannot be used.
    static Status open(const std::filesystem::path& folder, std::unique_ptr<SendQueue>& queue,
                       RetryPolicy policy = {});
    ~SendQueue();
    SendQueue(const SendQueue&) = delete;
    SendQueue& operator=(const SendQueue&) = delete;

    const std::filesystem::path& folder() const { return m_folder; }
    // Lines for the event log from opening: the entries left alone.
    const std::vector<std::string>& notes() const { return m_notes; }

    // Queues a DICOM file given as its bytes (or by its path, a regular file
    // read without following a symbolic link): it is on disk under the next
    // name when this returns, due at once. Anything but a whole image (see
    // dicom_file_check.h) is refused.
    Status enqueue(std::span<const std::uint8_t> dicomFile, std::string* name = nullptr);
    Status enqueueFile(const std::filesystem::path& dicomFile, std::string* name = nullptr);

    // The queued images, oldest first.
    std::vector<QueuedImage> pending() const;
    // The earliest next attempt, or nothing when the queue is empty.
    std::optional<QueueClock::time_point> nextAttempt() const;
    // Makes every queued image due at once (after "Test connection", say).
    void makeAllDue();
    // How many images the archive has committed since the queue opened.
    std::size_t committedCount() const;
    // "3 queued, 1 sent awaiting commitment, 1 failed, 12 committed".
    std::string summary() const;

    // The archive's storage commitment report: each image it committed is
    // forgotten (its files removed), each it failed is queued to be sent
    // again. Images of the report that the queue does not await are named
    // in the log and otherwise ignored. Any thread.
    CommitmentPass applyReport(const CommitmentReport& report);

    // Sends the images due at `now`, oldest first, in associations of up to
    // filesPerAssociation files, and removes each one the archive accepted.
    // Each image is checked first: one that is not whole is moved to
    // rejected/, one that is no longer a regular file is left alone and
    // dropped from the queue. Stops early when the archive cannot be
    // reached; the images not tried then wait as if they had failed. After
    // `stop` asks to stop, no further association starts. Call from one
    // thread at a time; the other members may be called meanwhile from any
    // thread.
    // With `commit`, each accepted image awaits the archive's commitment
    // (see above) and those whose report is overdue are asked for again.
    SendPass sendDue(const StoreFunction& store, QueueClock::time_point now,
                     const SendStop* stop = nullptr, const CommitFunction& commit = {});

private:
    SendQueue(std::filesystem::path folder, int lockFd, RetryPolicy policy);
    Status scanFolder();
    std::chrono::milliseconds keep(QueuedImage& image, const std::string& why,
                                   QueueClock::time_point now);
    void setAside(const std::string& name, FileFault fault, const std::string& why,
                  QueueClock::time_point now, SendPass& pass);
    bool moveToRejected(const std::string& name, std::string& where);
    Status markAwaiting(QueuedImage& image, const StoreResult& result,
                        const std::string& transactionUid, QueueClock::time_point now);
    void askCommitment(const CommitFunction& commit, const std::string& transactionUid,
                       const std::vector<std::string>& names, QueueClock::time_point now,
                       SendPass& pass);
    void askOverdue(const CommitFunction& commit, const std::vector<std::string>& names,
                    QueueClock::time_point now, SendPass& pass);
    std::vector<QueuedImage>::iterator find(const std::string& name);

    const std::filesystem::path m_folder;
    const int m_lockFd;
    const RetryPolicy m_policy;
    std::vector<std::string> m_notes;
    mutable std::mutex m_mutex; // guards the members below
    std::vector<QueuedImage> m_images;
    std::uint64_t m_nextNumber = 1;
    std::size_t m_committed = 0;
    std::mutex m_sending; // one sendDue at a time
};

} // namespace archive
