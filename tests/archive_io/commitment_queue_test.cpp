// The send queue with storage commitment, against a scripted archive: an
// accepted image is kept until the report commits it, a failed one is sent
// again, an overdue report is asked for again without sending the image, and
// what awaits commitment survives a restart.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <mutex>

#include "archive_io/dicom_file_check.h"
#include "archive_io/send_queue.h"
#include "test_support.h"

using namespace archive_test;
using namespace std::chrono_literals;
using archive::ImageState;

namespace {

// Takes every file; records what it stored and each request for commitment.
class CommittingArchive {
public:
    // Every file handed over is checked and counted as accepted with status 0, and its SOP
    // instance is appended to `stored` on each send. The tests count resends this way; after a
    // failure, uids[1] shows up twice.
    archive::StoreFunction store()
    {
        return [this](const std::vector<fs::path>& files) {
            std::vector<archive::StoreResult> results;
            for (const auto& file : files) {
                const archive::DicomFileCheck check = archive::checkDicomFile(file);
                stored.push_back(check.info.sopInstance);
                results.push_back({file, archive::StoreOutcome::Accepted, 0, "stored",
                                   check.info.sopClass, check.info.sopInstance});
            }
            return results;
        };
    }
    archive::CommitFunction commit()
    {
        // The request is recorded before `refuse` is looked at. So a request that is reported as
        // not reaching the archive still counts in `requests`, which is why the overdue test sees
        // two requests after one refusal and one retry.
        return [this](const std::string& transactionUid,
                      const std::vector<archive::SopReference>& images) {
            requests.push_back({transactionUid, images});
            return refuse ? archive::Status::failure("no association for storage commitment")
                          : archive::Status::success();
        };
    }

    // One entry per commit call, in call order; report() builds on the last one.
    struct Request {
        std::string transactionUid;
        std::vector<archive::SopReference> images;
    };
    std::vector<std::string> stored;
    std::vector<Request> requests;
    // When set, commit calls fail while stores still succeed. The image is then stored but its
    // commitment is unasked.
    bool refuse = false;
};

class CommitmentQueue : public ::testing::Test {
protected:
    std::unique_ptr<archive::SendQueue> open()
    {
        std::unique_ptr<archive::SendQueue> queue;
        // The queue lives in folder/queue, so calling open() again on the same folder reopens what
        // an earlier queue left there. A failed open is only an EXPECT, so the returned pointer
        // can be null.
        const archive::Status opened =
            archive::SendQueue::open(folder / "queue", queue, {10s, 40s, 4, 60s});
        EXPECT_TRUE(opened.ok()) << opened.message();
        return queue;
    }
    // Queues `count` images; returns their SOP Instance UIDs.
    std::vector<std::string> enqueue(archive::SendQueue& queue, int count)
    {
        std::vector<std::string> uids;
        // Each image is new, and its UID comes back through `info`. The returned order is the
        // order of enqueueing, which is also the order the commit request lists them.
        for (int i = 0; i < count; ++i) {
            archive::DicomImageInfo info;
            EXPECT_TRUE(queue.enqueue(wholeImage(4, 0x100, &info)).ok());
            uids.push_back(info.sopInstanceUid);
        }
        return uids;
    }
    archive::SendPass send(archive::SendQueue& queue, archive::QueueClock::time_point when)
    {
        // Passing the commit function is what makes accepted images wait for a report. The last
        // test leaves it out, and the image is gone after one pass.
        return queue.sendDue(archive.store(), when, nullptr, archive.commit());
    }
    archive::CommitmentReport report(const std::vector<std::string>& committed,
                                     const std::vector<std::string>& failed = {})
    {
        // Takes the transaction of the most recent commit request, so at least one must have been
        // recorded. Failed entries carry reason 0x0112, whose text the log checks look for.
        archive::CommitmentReport made{archive.requests.back().transactionUid, {}, {}};
        for (const auto& uid : committed)
            made.committed.push_back({"1.2.840.10008.5.1.4.1.1.1.1", uid});
        for (const auto& uid : failed)
            made.failed.push_back({{"1.2.840.10008.5.1.4.1.1.1.1", uid}, 0x0112});
        return made;
    }

    ScratchFolder folder;
    CommittingArchive archive;
    // A fixed base one second ahead, so offsets such as +30s or +59s are exact and do not drift
    // with the clock.
    const archive::QueueClock::time_point start = archive::QueueClock::now() + 1s;
};

TEST_F(CommitmentQueue, AnImageIsKeptUntilTheArchiveCommitsIt)
{
    auto queue = open();
    const auto uids = enqueue(*queue, 2);
    const archive::SendPass pass = send(*queue, start);
    EXPECT_EQ(pass.accepted, 2u);
    ASSERT_EQ(archive.requests.size(), 1u);
    ASSERT_EQ(archive.requests[0].images.size(), 2u);
    EXPECT_EQ(archive.requests[0].images[0].sopInstance, uids[0]);
    EXPECT_EQ(archive.requests[0].images[1].sopInstance, uids[1]);
    // Both stay, each with its record (owner-only), awaiting the report.
    for (const auto& image : queue->pending()) {
        EXPECT_EQ(image.state, ImageState::AwaitingCommitment);
        EXPECT_EQ(archive::stateText(image), "sent, awaiting commitment");
    }
    // Each image keeps its .dcm beside a .commit record under the same twelve-digit sequence
    // number, plus the queue's lock file.
    EXPECT_EQ(namesIn(folder / "queue"),
              (std::vector<std::string>{"000000000001.commit", "000000000001.dcm",
                                        "000000000002.commit", "000000000002.dcm", "queue.lock"}));
    struct stat status = {};
    ASSERT_EQ(::stat((folder / "queue" / "000000000001.commit").c_str(), &status), 0);
    // The commit record is read-write for its owner only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // Nothing is sent again while the report is awaited.
    send(*queue, start + 30s);
    EXPECT_EQ(archive.stored.size(), 2u);

    const archive::CommitmentPass first = queue->applyReport(report({uids[1]}));
    EXPECT_EQ(first.committed, std::vector<std::string>{"000000000002.dcm " + uids[1]});
    EXPECT_EQ(queue->pending().size(), 1u);
    queue->applyReport(report({uids[0]}));
    EXPECT_TRUE(queue->pending().empty());
    EXPECT_EQ(queue->committedCount(), 2u);
    // Once both are committed, only the lock file is left.
    EXPECT_EQ(namesIn(folder / "queue"), std::vector<std::string>{"queue.lock"});
    EXPECT_EQ(queue->summary(), "0 queued, 0 sent awaiting commitment, 0 failed, 2 committed");
}

TEST_F(CommitmentQueue, AFailedImageIsSentAgainAndUnknownImagesAreIgnored)
{
    auto queue = open();
    const auto uids = enqueue(*queue, 2);
    send(*queue, start);
    // One image is committed, one failed, and one UID was never sent. The pass log has three
    // lines: the second gives the failure reason and the third counts the unknown image.
    const archive::CommitmentPass pass =
        queue->applyReport(report({uids[0], "1.2.3.unknown"}, {uids[1]}));
    EXPECT_EQ(pass.committed.size(), 1u);
    EXPECT_EQ(pass.failed, 1u);
    ASSERT_EQ(pass.log.size(), 3u);
    EXPECT_NE(pass.log[1].find("no such object instance (0x0112)"), std::string::npos)
        << pass.log[1];
    EXPECT_NE(pass.log[2].find("1 image(s) not awaited"), std::string::npos) << pass.log[2];
    ASSERT_EQ(queue->pending().size(), 1u);
    const archive::QueuedImage failed = queue->pending()[0];
    // A failed image goes back to Queued and its .commit record is deleted, and the summary counts
    // it as failed.
    EXPECT_EQ(failed.state, ImageState::Queued);
    EXPECT_EQ(archive::stateText(failed).rfind("failed: ", 0), 0u) << archive::stateText(failed);
    EXPECT_FALSE(fs::exists(folder / "queue" / "000000000002.commit"));
    EXPECT_EQ(queue->summary(), "0 queued, 0 sent awaiting commitment, 1 failed, 1 committed");

    // Sent again when due, and committed then.
    send(*queue, failed.nextAttempt);
    // Only the failed image is stored again at its next attempt.
    EXPECT_EQ(archive.stored, (std::vector<std::string>{uids[0], uids[1], uids[1]}));
    queue->applyReport(report({uids[1]}));
    EXPECT_TRUE(queue->pending().empty());
}

TEST_F(CommitmentQueue, AnOverdueOrUnaskedCommitmentIsAskedAgainWithoutSendingAgain)
{
    auto queue = open();
    const auto uids = enqueue(*queue, 1);
    archive.refuse = true; // stored, but the request does not reach the archive
    // The store succeeds but the commit request fails, so the image keeps AwaitingCommitment with
    // a retry time instead of being sent again.
    const archive::SendPass refused = send(*queue, start);
    EXPECT_NE(refused.log.back().find("asked for again later"), std::string::npos);
    archive.refuse = false;
    const auto retry = queue->pending()[0].nextAttempt;
    EXPECT_EQ(queue->pending()[0].state, ImageState::AwaitingCommitment);
    send(*queue, retry);
    ASSERT_EQ(archive.requests.size(), 2u);
    // The retry repeats the original transaction UID rather than making a new one.
    EXPECT_EQ(archive.requests[1].transactionUid, archive.requests[0].transactionUid);
    // No report within the wait: asked again, once it is overdue.
    send(*queue, retry + 59s);
    EXPECT_EQ(archive.requests.size(), 2u);
    send(*queue, retry + 60s);
    EXPECT_EQ(archive.requests.size(), 3u);
    EXPECT_EQ(archive.stored.size(), 1u);
    queue->applyReport(report({uids[0]}));
    EXPECT_TRUE(queue->pending().empty());
}

TEST_F(CommitmentQueue, WhatAwaitsCommitmentSurvivesARestart)
{
    std::vector<std::string> uids;
    std::string transaction;
    {
        auto queue = open();
        uids = enqueue(*queue, 3);
        send(*queue, start);
        transaction = archive.requests.back().transactionUid;
    }
    // A record cut short (its image is sent again), a record without an
    // image, and a write of a record that did not finish.
    writeBytes(folder / "queue" / "000000000003.commit", {'T', 'r'});
    writeBytes(folder / "queue" / "000000000009.commit", {'T'});
    writeBytes(folder / "queue" / ".000000000001.commit.Xq3ZpL", {'T'});

    // Clears what was recorded before the restart, so the counts below cover only the reopened
    // queue. The store and commit lambdas capture this fixture member, not a copy.
    archive = {};
    auto queue = open();
    // None of the three damaged files raises a note.
    EXPECT_TRUE(queue->notes().empty());
    const auto pending = queue->pending();
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].state, ImageState::AwaitingCommitment);
    EXPECT_EQ(pending[0].sop.sopInstance, uids[0]);
    EXPECT_EQ(pending[0].transactionUid, transaction);
    // The image whose record was cut short waits to be sent again as Queued.
    EXPECT_EQ(pending[2].state, ImageState::Queued);
    EXPECT_EQ(
        namesIn(folder / "queue"),
        (std::vector<std::string>{"000000000001.commit", "000000000001.dcm", "000000000002.commit",
                                  "000000000002.dcm", "000000000003.dcm", "queue.lock"}));

    // At once after the restart: the two are asked for again, the third sent.
    send(*queue, archive::QueueClock::now());
    EXPECT_EQ(archive.stored, std::vector<std::string>{uids[2]});
    ASSERT_EQ(archive.requests.size(), 2u);
    EXPECT_EQ(archive.requests[0].transactionUid, transaction);
    EXPECT_EQ(archive.requests[0].images.size(), 2u);
    queue->applyReport(report({uids[0], uids[1]}));
    queue->applyReport(report({uids[2]}));
    EXPECT_TRUE(queue->pending().empty());
}

TEST_F(CommitmentQueue, WithoutCommitmentAnAcceptedImageGoesAtOnce)
{
    auto queue = open();
    enqueue(*queue, 1);
    // Without a commit function, an accepted image leaves the queue and its files at once.
    queue->sendDue(archive.store(), start);
    EXPECT_TRUE(queue->pending().empty());
    EXPECT_EQ(namesIn(folder / "queue"), std::vector<std::string>{"queue.lock"});
}

} // namespace
