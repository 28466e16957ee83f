/*
 * Implements the in-flight marks and the move out of the queue. The wrapped store function and
 * withdraw share one Shared block through a shared pointer, and every change to its sets and every
 * move out of the queue folder happens under its mutex. That mutex is not held while the store
 * runs. While a file is in flight, withdraw leaves its name and UID in afterFlight, and the
 * wrapper acts on them when the store returns.
 */
#include "archive_io/queue_withdraw.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive_io/dicom_file_check.h"
#include "archive_io/uid.h"
#include "platform/durable_file.h"
#include "platform/owner_only_folder.h"

namespace archive {

namespace {

// Only a plain queue name: nothing that leads out of the queue folder.
bool isQueueName(const std::string& name)
{
    // More than four characters, so something comes before ".dcm"; no slash and no leading dot, so
    // no subfolder and no name like "..x.dcm".
    return name.size() > 4 && name.find('/') == std::string::npos && name.front() != '.'
        && name.compare(name.size() - 4, 4, ".dcm") == 0;
}

} // namespace

QueueWithdrawal::QueueWithdrawal(std::filesystem::path queueFolder,
                                 std::filesystem::path withdrawnFolder)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->queueFolder = std::move(queueFolder);
    m_shared->withdrawnFolder = std::move(withdrawnFolder);
}

StoreFunction QueueWithdrawal::guard(StoreFunction store) const
{
    // Capturing the shared pointer rather than this keeps the sets alive for as long as the
    // returned function.
    return [shared = m_shared,
            store = std::move(store)](const std::vector<std::filesystem::path>& files) {
        {
            const std::lock_guard lock(shared->mutex);
            for (const auto& file : files)
                shared->inFlight.insert(file.filename().string());
        }
        // The lock is released during the store, so withdraw can run meanwhile and find these
        // names in flight.
        std::vector<StoreResult> results = store(files);
        const std::lock_guard lock(shared->mutex);
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string name = files[i].filename().string();
            shared->inFlight.erase(name);
            // An image the archive took may stay in the folder, awaiting
            // its storage commitment: it is stored all the same.
            if (i < results.size() && results[i].outcome == StoreOutcome::Accepted
                && !results[i].sopInstance.empty())
                shared->stored.insert(results[i].sopInstance);
            const auto pending = shared->afterFlight.find(name);
            if (pending == shared->afterFlight.end())
                continue;
            // A file with no result counts as not stored: it is moved out, but no text can be
            // added for it.
            const bool stored = i < results.size() && results[i].outcome == StoreOutcome::Accepted;
            if (!stored) {
                const Status moved = moveOut(*shared, name, pending->second);
                if (i < results.size())
                    results[i].text += moved.ok() ? "; rejected meanwhile, taken out of the queue"
                                                  : "; rejected meanwhile: " + moved.message();
            }
            // The pending entry goes whether or not the file was moved, so a later withdraw starts
            // afresh.
            shared->afterFlight.erase(pending);
        }
        return results;
    };
}

WithdrawResult QueueWithdrawal::withdraw(const std::string& name, const std::string& sopInstanceUid)
{
    if (!isQueueName(name) || !isValidUid(sopInstanceUid))
        return {Withdrawal::Failed, "no queued image '" + name + "' to take out of the queue"};
    const std::lock_guard lock(m_shared->mutex);
    if (m_shared->inFlight.count(name) != 0) {
        // A second call for the same name replaces the UID kept for it.
        m_shared->afterFlight[name] = sopInstanceUid;
        return {Withdrawal::InFlight, name + " is being sent to the archive"};
    }
    // Also after a restart: its commitment record says it was stored.
    const std::string record = name.substr(0, name.size() - 4) + ".commit";
    std::error_code error;
    if (m_shared->stored.count(sopInstanceUid) != 0
        || std::filesystem::exists(m_shared->queueFolder / record, error))
        return {Withdrawal::Gone, name + " is in the archive, awaiting its commitment"};
    const DicomFileCheck check = checkDicomFile(m_shared->queueFolder / name);
    // A file of that name carrying another UID is a later image under a reused number, so the one
    // asked for is gone.
    if (check.fault == FileFault::NotAFile
        || (check.fault == FileFault::None && check.info.sopInstance != sopInstanceUid))
        return {Withdrawal::Gone, name + " has left the send queue"};
    if (check.fault != FileFault::None)
        return {Withdrawal::Failed,
                "cannot take " + name + " out of the send queue: " + check.reason};
    // The lock is still held, so the worker cannot mark the file in flight between the check and
    // the rename.
    if (Status moved = moveOut(*m_shared, name, sopInstanceUid); !moved.ok())
        return {Withdrawal::Failed, moved.message()};
    return {Withdrawal::Withdrawn, name + " was taken out of the send queue"};
}

Status QueueWithdrawal::moveOut(Shared& shared, const std::string& name, const std::string& uid)
{
    // Both callers hold shared.mutex when they get here.
    const std::string folder = shared.withdrawnFolder.string();
    if (const Status created = files::createOwnerOnlyFolder(folder); !created.ok())
        return Status::failure("cannot take " + name
                               + " out of the send queue: " + created.message());
    // One rename: the file is either still queued or out, never in both places.
    const std::filesystem::path from = shared.queueFolder / name;
    const std::filesystem::path to = shared.withdrawnFolder / (uid + ".dcm");
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return Status::failure("cannot move '" + from.string() + "' to '" + to.string()
                               + "': " + std::strerror(errno));
    // Durable both ways: after a power cut the image must not be queued again.
    if (Status synced = files::syncFolder(folder); !synced.ok())
        return synced;
    return files::syncFolder(shared.queueFolder.string());
}

} // namespace archive
