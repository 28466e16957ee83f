// The send queue against a scripted archive: nothing leaves the folder before
// the archive accepted it, failures wait longer each time, an unreachable
// archive ends the pass, and the queue survives a restart.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "archive/send_queue.h"
#include "archive/send_queue_worker.h"
#include "test_support.h"

using namespace archive_test;
using namespace std::chrono_literals;
using archive::StoreOutcome;

namespace {

// A DICOM file as far as the queue looks: preamble, "DICM", a marker byte.
std::vector<std::uint8_t> dicomLike(std::uint8_t marker)
{
    // 140 bytes: a 128-byte zero preamble, "DICM" at offsets 128 to 131, and the marker in the
    // last byte, at index 139.
    std::vector<std::uint8_t> bytes(140, 0);
    // Copies only the four letters, without the string's terminating NUL.
    std::copy_n("DICM", 4, bytes.begin() + 128);
    bytes.back() = marker;
    return bytes;
}

// An archive that answers each file with the outcome scripted for its
// marker byte (Accepted by default) and records what it was sent.
class ScriptedArchive {
public:
    std::vector<archive::StoreResult> store(const std::vector<fs::path>& files)
    {
        // Locked because the worker test calls store from the worker's thread while the test
        // thread scripts and reads.
        std::lock_guard lock(m_mutex);
        std::vector<archive::StoreResult> results;
        ++m_associations;
        for (const auto& file : files) {
            const std::uint8_t marker = readBytes(file).back();
            m_sent.push_back(marker);
            const auto scripted = m_outcomes.find(marker);
            const StoreOutcome outcome =
                scripted == m_outcomes.end() ? StoreOutcome::Accepted : scripted->second;
            results.push_back({file, outcome, 0, "file " + std::to_string(marker)});
            // After NotSent the loop stops, so fewer results than files come back and the rest get
            // no answer.
            if (outcome == StoreOutcome::NotSent)
                break; // the association broke: no answer for the rest
        }
        return results;
    }
    archive::StoreFunction function()
    {
        // Captures `this`, so the archive must outlive every use of the function.
        return [this](const std::vector<fs::path>& files) { return store(files); };
    }

    void script(std::map<std::uint8_t, StoreOutcome> outcomes)
    {
        std::lock_guard lock(m_mutex);
        m_outcomes = std::move(outcomes);
    }
    std::vector<std::uint8_t> takeSent()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_sent, {});
    }
    int associations()
    {
        std::lock_guard lock(m_mutex);
        return m_associations;
    }

private:
    std::mutex m_mutex;
    std::map<std::uint8_t, StoreOutcome> m_outcomes;
    std::vector<std::uint8_t> m_sent;
    int m_associations = 0;
};

class SendQueue : public ::testing::Test {
protected:
    // The default policy waits 10 s after a first failure, doubling up to 40 s, and sends 2 files
    // per association, as the tests below show.
    std::unique_ptr<archive::SendQueue> open(archive::RetryPolicy policy = {10s, 40s, 2})
    {
        std::unique_ptr<archive::SendQueue> queue;
        const archive::Status opened = archive::SendQueue::open(folder / "queue", queue, policy);
        EXPECT_TRUE(opened.ok()) << opened.message();
        return queue;
    }
    std::vector<std::string> queued(const archive::SendQueue& queue) const
    {
        std::vector<std::string> names;
        for (const auto& image : queue.pending())
            names.push_back(image.name);
        return names;
    }

    ScratchFolder folder;
    ScriptedArchive archive;
    // A fixed time one second ahead, so a pass at `start` finds every image that was just queued
    // already due.
    const archive::QueueClock::time_point start = archive::QueueClock::now() + 1s;
};

TEST_F(SendQueue, SendsOldestFirstAndRemovesOnlyWhatTheArchiveAccepted)
{
    auto queue = open();
    for (std::uint8_t marker = 1; marker <= 5; ++marker)
        ASSERT_TRUE(queue->enqueue(dicomLike(marker)).ok());
    // Names are twelve-digit, zero-padded sequence numbers starting at 1, and the file holds the
    // bytes unchanged.
    EXPECT_EQ(fs::file_size(folder / "queue" / "000000000003.dcm"), 140u);
    archive.script({{2, StoreOutcome::Refused}, {4, StoreOutcome::Unreadable}});

    const archive::SendPass pass = queue->sendDue(archive.function(), start);
    EXPECT_EQ(archive.takeSent(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    // Five files, two per association, give associations of 2, 2 and 1.
    EXPECT_EQ(archive.associations(), 3); // two files per association
    // Refused and Unreadable files both stay queued; only the accepted ones are removed.
    EXPECT_EQ(pass.accepted, 3u);
    EXPECT_EQ(pass.kept, 2u);
    EXPECT_EQ(queued(*queue), (std::vector<std::string>{"000000000002.dcm", "000000000004.dcm"}));
    EXPECT_EQ(namesIn(folder / "queue"),
              (std::vector<std::string>{"000000000002.dcm", "000000000004.dcm", "queue.lock"}));
    ASSERT_EQ(pass.log.size(), 5u);
    EXPECT_EQ(pass.log[0], "file 1");
    EXPECT_EQ(pass.log[1], "file 2; kept in the queue, next attempt in 10 s");
}

TEST_F(SendQueue, EachFailureDoublesTheWaitUpToTheLongest)
{
    auto queue = open();
    ASSERT_TRUE(queue->enqueue(dicomLike(7)).ok());
    archive.script({{7, StoreOutcome::Refused}});
    // Waits of 10, 20, 40 and then 40 s: tried only once each wait is over.
    auto now = start;
    for (const auto wait : {10s, 20s, 40s, 40s}) {
        queue->sendDue(archive.function(), now);
        EXPECT_EQ(archive.takeSent().size(), 1u);
        // Each failure moves the next attempt to now + wait. One millisecond earlier the pass
        // sends nothing.
        EXPECT_EQ(queue->nextAttempt(), now + wait);
        queue->sendDue(archive.function(), now + wait - 1ms);
        EXPECT_TRUE(archive.takeSent().empty());
        now += wait;
    }
    EXPECT_EQ(queue->pending().front().failures, 4);
    // Makes the image due at once, so even now - 1 s, before its scheduled attempt, sends it.
    queue->makeAllDue();
    archive.script({});
    EXPECT_EQ(queue->sendDue(archive.function(), now - 1s).accepted, 1u);
    // An empty queue has no next attempt.
    EXPECT_FALSE(queue->nextAttempt());
}

TEST_F(SendQueue, AnUnreachableArchiveEndsThePassAndEveryImageWaits)
{
    auto queue = open();
    for (std::uint8_t marker = 1; marker <= 6; ++marker)
        ASSERT_TRUE(queue->enqueue(dicomLike(marker)).ok());
    archive.script({{3, StoreOutcome::NotSent}});

    const archive::SendPass pass = queue->sendDue(archive.function(), start);
    // Batch {1, 2} is accepted. Batch {3, 4} breaks at 3, so 4 gets no answer and 5 and 6 are
    // never tried.
    EXPECT_EQ(archive.takeSent(), (std::vector<std::uint8_t>{1, 2, 3})); // 4..6 not tried
    EXPECT_EQ(pass.accepted, 2u);
    // Kept are 3, 4, 5 and 6, and all of them wait the same first 10 s.
    EXPECT_EQ(pass.kept, 4u);
    // One line for the failure, one for the images behind it.
    ASSERT_EQ(pass.log.size(), 4u);
    EXPECT_EQ(pass.log[3], "3 more image(s) kept in the send queue");
    EXPECT_EQ(queue->nextAttempt(), start + 10s);
    EXPECT_EQ(queue->pending().size(), 4u);
}

TEST_F(SendQueue, SurvivesARestartAndCleansUnfinishedWrites)
{
    {
        auto queue = open();
        ASSERT_TRUE(queue->enqueue(dicomLike(1)).ok());
        ASSERT_TRUE(queue->enqueue(dicomLike(2)).ok());
        archive.script({{1, StoreOutcome::Refused}});
        queue->sendDue(archive.function(), start);
    }
    // What a crash mid-enqueue leaves, and files that are not queued images.
    writeBytes(folder / "queue" / ".000000000003.dcm.Xq3ZpL0aB9cD", {1, 2});
    writeBytes(folder / "queue" / "notes.txt", {1});
    // Not in the twelve-digit naming, so it is neither loaded nor deleted.
    writeBytes(folder / "queue" / "42.dcm", {1});

    auto queue = open();
    EXPECT_EQ(queued(*queue), std::vector<std::string>{"000000000001.dcm"});
    EXPECT_FALSE(fs::exists(folder / "queue" / ".000000000003.dcm.Xq3ZpL0aB9cD"));
    EXPECT_TRUE(fs::exists(folder / "queue" / "notes.txt"));
    EXPECT_TRUE(fs::exists(folder / "queue" / "42.dcm"));
    // Due at once after the restart, and new images are numbered after it.
    EXPECT_LE(queue->nextAttempt(), archive::QueueClock::now());
    std::string name;
    ASSERT_TRUE(queue->enqueue(dicomLike(3), &name).ok());
    // Numbering continues after the highest remaining name, 1. So number 2 is used again, because
    // the accepted image 2 is gone.
    EXPECT_EQ(name, "000000000002.dcm");
    archive.script({});
    // Drops what earlier passes sent, so only this pass's sends are compared.
    archive.takeSent();
    queue->sendDue(archive.function(), start);
    EXPECT_EQ(archive.takeSent(), (std::vector<std::uint8_t>{1, 3}));
}

TEST_F(SendQueue, OneProgramAtATimeAndOnlyDicomFiles)
{
    auto queue = open();
    std::unique_ptr<archive::SendQueue> second;
    // While the first queue holds the lock, a second open of the same folder is refused.
    const archive::Status busy = archive::SendQueue::open(folder / "queue", second);
    EXPECT_FALSE(busy.ok());
    EXPECT_NE(busy.message().find("in use by another program"), std::string::npos);

    std::vector<std::uint8_t> notDicom = dicomLike(1);
    // Overwrites the 'D' of "DICM", so the file is no longer DICOM-like.
    notDicom[128] = 'X';
    EXPECT_FALSE(queue->enqueue(notDicom).ok());
    // Ten bytes cannot even hold the preamble.
    EXPECT_FALSE(queue->enqueue(std::vector<std::uint8_t>(10, 0)).ok());
    EXPECT_FALSE(queue->enqueueFile(folder / "missing.dcm").ok());
    EXPECT_TRUE(queue->pending().empty());

    writeBytes(folder / "plain", {1});
    std::unique_ptr<archive::SendQueue> onAFile;
    // The parent of the queue folder is a plain file, so open fails.
    EXPECT_FALSE(archive::SendQueue::open(folder / "plain" / "queue", onAFile).ok());
}

TEST_F(SendQueue, TheWorkerSendsWhatIsQueuedAndReportsEachLine)
{
    // 50 ms waits and 16 files per association, so both images go in one association and the retry
    // comes quickly.
    auto queue = open({50ms, 50ms, 16});
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    archive.script({{2, StoreOutcome::NotSent}});
    {
        // The callback runs on the worker's thread. It locks the mutex and notifies, so the waits
        // below wake on each new line.
        archive::SendQueueWorker worker(*queue, archive.function(), [&](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
            changed.notify_all();
        });
        ASSERT_TRUE(queue->enqueue(dicomLike(1)).ok());
        ASSERT_TRUE(queue->enqueue(dicomLike(2)).ok());
        worker.wake();
        std::unique_lock lock(mutex);
        // Two lines: the report for file 1 and the failure for file 2.
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return lines.size() >= 2; }));
        archive.script({}); // the archive is back: the retry 50 ms later gets through
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return queue->pending().empty(); }));
    }
    EXPECT_EQ(lines.front(), "file 1");
    EXPECT_EQ(lines.back(), "file 2");
}

} // namespace
