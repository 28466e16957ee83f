// Taking a rejected image out of the send queue before it is sent. It works
// on the queue's folder (send_queue.h) beside the queue's worker: the
// worker's store function is wrapped by guard(), which marks the files of
// each association as in flight while they go, and withdraw() looks at that
// mark under the same lock before it moves a file. So, for one queued image:
//   - not in flight: it is moved out of the queue folder into the withdrawn
//     folder (named by its SOP Instance UID) and is never sent; a pass of
//     the worker that looked at it just before finds no file and drops it;
//   - in flight: it may be in the archive in a moment. The caller treats it
//     as stored and sends the rejection note; should the archive not take
//     it after all, guard() moves it out when the association ends, so it
//     is never sent later (the note then names an image the archive never
//     had, which an archive ignores);
//   - gone from the folder, or taken by the archive and left queued until
//     its storage commitment: it is treated as stored.
// Any thread.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "archive_io/send_queue.h"
#include "archive_io/status.h"

namespace archive {

enum class Withdrawal {
    Withdrawn, // out of the queue, never sent
    InFlight,  // being sent now: treat as stored
    Gone,      // no longer queued (under that name and UID): treat as stored
    Failed,    // still queued; the message says why it could not be moved
};

struct WithdrawResult {
    Withdrawal outcome = Withdrawal::Failed;
    std::string text; // for the event log
};

class QueueWithdrawal {
public:
    // `queueFolder` is the send queue's folder; withdrawn images go to
    // `withdrawnFolder`, created owner-only when needed.
    QueueWithdrawal(std::filesystem::path queueFolder, std::filesystem::path withdrawnFolder);

    // The queue's store function with the in-flight marks around it. The
    // result may outlive this object.
    StoreFunction guard(StoreFunction store) const;

    // Takes the queued image `name` ("000000000042.dcm") out of the queue,
    // if it is still the image `sopInstanceUid` (queue numbers start again
    // after an empty queue is reopened, so a name alone may mean another
    // image by now).
    WithdrawResult withdraw(const std::string& name, const std::string& sopInstanceUid);

private:
    struct Shared {
        std::filesystem::path queueFolder;
        std::filesystem::path withdrawnFolder;
        std::mutex mutex; // guards the two below and every move out of the queue
        std::set<std::string> inFlight;
        std::map<std::string, std::string> afterFlight; // name -> UID, to withdraw then
        std::set<std::string> stored; // UIDs the archive took, still queued or not
    };
    static Status moveOut(Shared& shared, const std::string& name, const std::string& uid);

    std::shared_ptr<Shared> m_shared;
};

} // namespace archive
