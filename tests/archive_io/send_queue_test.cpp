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

#include <sys/stat.h>

#include "archive_io/send_queue.h"
#include "archive_io/send_queue_worker.h"
#include "test_support.h"

using namespace archive_test;
using namespace std::chrono_literals;
using archive::StoreOutcome;

namespace {

// A small whole image whose file ends in a marker byte (its last pixel's
// high byte: pixel data is the last element).
std::vector<std::uint8_t> marked(std::uint8_t marker)
{
    // Pixels are 16-bit little-endian and pixel data is the last element, so shifting the marker
    // into the high byte puts it in the file's final byte: marker 3 gives a last pixel of 0x0300,
    // stored as 00 03.
    std::vector<std::uint8_t> bytes = wholeImage(4, std::uint16_t(marker << 8));
    EXPECT_EQ(bytes.back(), marker);
    return bytes;
}

// An archive that answers each file with the outcome scripted for its
// marker byte (Accepted by default) and records what it was sent.
class ScriptedArchive {
public:
    // Each call counts as one association. Files are answered in order, each by the byte at its
    // end, so a test can script outcomes per image without knowing the queue's file names.
    std::vector<archive::StoreResult> store(const std::vector<fs::path>& files)
    {
        std::lock_guard lock(m_mutex);
        std::vector<archive::StoreResult> results;
        ++m_associations;
        for (const auto& file : files) {
            const std::uint8_t marker = readBytes(file).back();
            m_sent.push_back(marker);
            const auto scripted = m_outcomes.find(marker);
            const StoreOutcome outcome =
                scripted == m_outcomes.end() ? StoreOutcome::Accepted : scripted->second;
            // The message is what the queue logs for an accepted file, which is why the tests
            // match log lines such as "file 1".
            results.push_back({file, outcome, 0, "file " + std::to_string(marker)});
            // Stopping here leaves later files unrecorded in m_sent, which is how the tests see
            // that images after a broken association were not tried.
            if (outcome == StoreOutcome::NotSent)
                break; // the association broke: no answer for the rest
        }
        return results;
    }
    archive::StoreFunction function()
    {
        // The lambda captures this, so the archive must outlive every pass or worker holding the
        // function; as a fixture member it outlives every queue opened in a test.
        return [this](const std::vector<fs::path>& files) { return store(files); };
    }

    // Replaces the whole script, so script({}) makes every file Accepted again.
    void script(std::map<std::uint8_t, StoreOutcome> outcomes)
    {
        std::lock_guard lock(m_mutex);
        m_outcomes = std::move(outcomes);
    }
    // Returns what was sent since the last call and clears it, so each check sees only the pass
    // just run.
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
    // Guards all three fields, since store may run on the worker's thread while the test thread
    // scripts and reads.
    std::mutex m_mutex;
    std::map<std::uint8_t, StoreOutcome> m_outcomes;
    std::vector<std::uint8_t> m_sent;
    int m_associations = 0;
};

class SendQueue : public ::testing::Test {
protected:
    // With this default policy the waits the tests expect are 10, 20, 40 and then 40 s.
    std::unique_ptr<archive::SendQueue> open(archive::RetryPolicy policy = {10s, 40s, 2})
    {
        std::unique_ptr<archive::SendQueue> queue;
        // Every open uses the same folder/queue, so a second open in one test sees what the first
        // left there, or is refused by its lock.
        const archive::Status opened = archive::SendQueue::open(folder / "queue", queue, policy);
        EXPECT_TRUE(opened.ok()) << opened.message();
        return queue;
    }
    // Names in the order pending() gives them; the restart tests expect numeric order, the order
    // in which images are sent.
    std::vector<std::string> queued(const archive::SendQueue& queue) const
    {
        std::vector<std::string> names;
        for (const auto& image : queue.pending())
            names.push_back(image.name);
        return names;
    }

    ScratchFolder folder;
    ScriptedArchive archive;
    // One second after now, so images that are due at once are already due at start.
    const archive::QueueClock::time_point start = archive::QueueClock::now() + 1s;
};

TEST_F(SendQueue, SendsOldestFirstAndRemovesOnlyWhatTheArchiveAccepted)
{
    auto queue = open();
    for (std::uint8_t marker = 1; marker <= 5; ++marker)
        ASSERT_TRUE(queue->enqueue(marked(marker)).ok());
    // Names are sequence numbers in twelve digits; the third enqueue got 000000000003.dcm and
    // holds marker 3.
    EXPECT_EQ(readBytes(folder / "queue" / "000000000003.dcm").back(), 3);
    // Two of the five fail in different ways; both must stay on disk, and neither keeps the images
    // after it from going.
    archive.script({{2, StoreOutcome::Refused}, {4, StoreOutcome::Unreadable}});

    const archive::SendPass pass = queue->sendDue(archive.function(), start);
    EXPECT_EQ(archive.takeSent(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    // Five files in groups of two make three associations: {1, 2}, {3, 4} and {5}.
    EXPECT_EQ(archive.associations(), 3); // two files per association
    EXPECT_EQ(pass.accepted, 3u);
    EXPECT_EQ(pass.kept, 2u);
    EXPECT_EQ(queued(*queue), (std::vector<std::string>{"000000000002.dcm", "000000000004.dcm"}));
    // Only the failed images stay; queue.lock is the lock file kept while the queue is open.
    EXPECT_EQ(namesIn(folder / "queue"),
              (std::vector<std::string>{"000000000002.dcm", "000000000004.dcm", "queue.lock"}));
    ASSERT_EQ(pass.log.size(), 5u);
    EXPECT_EQ(pass.log[0], "file 1");
    // The first failure of an image is reported with the shortest wait of the policy.
    EXPECT_EQ(pass.log[1], "file 2; kept in the queue, next attempt in 10 s");
}

TEST_F(SendQueue, EachFailureDoublesTheWaitUpToTheLongest)
{
    auto queue = open();
    ASSERT_TRUE(queue->enqueue(marked(7)).ok());
    archive.script({{7, StoreOutcome::Refused}});
    // Waits of 10, 20, 40 and then 40 s: tried only once each wait is over.
    auto now = start;
    // First round: the send at start fails, nextAttempt becomes start + 10 s, a try 1 ms before
    // that sends nothing, and now moves to start + 10 s.
    for (const auto wait : {10s, 20s, 40s, 40s}) {
        queue->sendDue(archive.function(), now);
        EXPECT_EQ(archive.takeSent().size(), 1u);
        EXPECT_EQ(queue->nextAttempt(), now + wait);
        queue->sendDue(archive.function(), now + wait - 1ms);
        EXPECT_TRUE(archive.takeSent().empty());
        now += wait;
    }
    // One failure per round, four rounds.
    EXPECT_EQ(queue->pending().front().failures, 4);
    queue->makeAllDue();
    archive.script({});
    // After the loop now equals the last nextAttempt, so now - 1 s would be too early; makeAllDue
    // is what lets this pass send.
    EXPECT_EQ(queue->sendDue(archive.function(), now - 1s).accepted, 1u);
    // An empty queue has no next attempt.
    EXPECT_FALSE(queue->nextAttempt());
}

TEST_F(SendQueue, AnUnreachableArchiveEndsThePassAndEveryImageWaits)
{
    auto queue = open();
    for (std::uint8_t marker = 1; marker <= 6; ++marker)
        ASSERT_TRUE(queue->enqueue(marked(marker)).ok());
    archive.script({{3, StoreOutcome::NotSent}});

    const archive::SendPass pass = queue->sendDue(archive.function(), start);
    EXPECT_EQ(archive.takeSent(), (std::vector<std::uint8_t>{1, 2, 3})); // 4..6 not tried
    EXPECT_EQ(pass.accepted, 2u);
    // Kept counts the failed image 3 and the three untried behind it: 6 - 2 = 4.
    EXPECT_EQ(pass.kept, 4u);
    // One line for the failure, one for the images behind it.
    ASSERT_EQ(pass.log.size(), 4u);
    EXPECT_EQ(pass.log[3], "3 more image(s) kept in the send queue");
    // All four wait until start + 10 s, the untried images included.
    EXPECT_EQ(queue->nextAttempt(), start + 10s);
    EXPECT_EQ(queue->pending().size(), 4u);
}

TEST_F(SendQueue, SurvivesARestartAndCleansUnfinishedWrites)
{
    {
        // First session: image 1 is refused and stays, image 2 is accepted and removed; the queue
        // closes at the end of the block and releases its lock.
        auto queue = open();
        ASSERT_TRUE(queue->enqueue(marked(1)).ok());
        ASSERT_TRUE(queue->enqueue(marked(2)).ok());
        archive.script({{1, StoreOutcome::Refused}});
        queue->sendDue(archive.function(), start);
    }
    // What a crash mid-enqueue leaves, and files that are not queued images.
    writeBytes(folder / "queue" / ".000000000003.dcm.Xq3ZpL0aB9cD", {1, 2});
    writeBytes(folder / "queue" / "notes.txt", {1});
    writeBytes(folder / "queue" / "42.dcm", {1});

    auto queue = open();
    EXPECT_EQ(queued(*queue), std::vector<std::string>{"000000000001.dcm"});
    EXPECT_FALSE(fs::exists(folder / "queue" / ".000000000003.dcm.Xq3ZpL0aB9cD"));
    EXPECT_TRUE(fs::exists(folder / "queue" / "notes.txt"));
    EXPECT_TRUE(fs::exists(folder / "queue" / "42.dcm"));
    // Due at once after the restart, and new images are numbered after it.
    EXPECT_LE(queue->nextAttempt(), archive::QueueClock::now());
    std::string name;
    ASSERT_TRUE(queue->enqueue(marked(3), &name).ok());
    // Numbering follows the highest name on disk, 1, not how many images were ever queued; 2 was
    // sent and removed.
    EXPECT_EQ(name, "000000000002.dcm");
    archive.script({});
    // Discards the {1, 2} recorded by the first session, so the check below sees only this pass.
    archive.takeSent();
    queue->sendDue(archive.function(), start);
    EXPECT_EQ(archive.takeSent(), (std::vector<std::uint8_t>{1, 3}));
}

TEST_F(SendQueue, OneProgramAtATimeAndOnlyDicomFiles)
{
    auto queue = open();
    std::unique_ptr<archive::SendQueue> second;
    // The lock held by the first open refuses a second queue on the same folder.
    const archive::Status busy = archive::SendQueue::open(folder / "queue", second);
    EXPECT_FALSE(busy.ok());
    EXPECT_NE(busy.message().find("in use by another program"), std::string::npos);

    std::vector<std::uint8_t> notDicom = marked(1);
    // Offset 128 starts the DICM prefix that follows the 128-byte preamble of a DICOM file;
    // changing it makes the bytes no DICOM file.
    notDicom[128] = 'X';
    EXPECT_FALSE(queue->enqueue(notDicom).ok());
    // Ten bytes cannot hold the preamble and prefix.
    EXPECT_FALSE(queue->enqueue(std::vector<std::uint8_t>(10, 0)).ok());
    EXPECT_FALSE(queue->enqueueFile(folder / "missing.dcm").ok());
    EXPECT_TRUE(queue->pending().empty());

    writeBytes(folder / "plain", {1});
    std::unique_ptr<archive::SendQueue> onAFile;
    // A queue folder cannot be made under a regular file.
    EXPECT_FALSE(archive::SendQueue::open(folder / "plain" / "queue", onAFile).ok());
}

TEST_F(SendQueue, TheWorkerSendsWhatIsQueuedAndReportsEachLine)
{
    // Waits of 50 ms, so the retry after the NotSent failure comes quickly.
    auto queue = open({50ms, 50ms, 16});
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    archive.script({{2, StoreOutcome::NotSent}});
    {
        // Lines arrive on the worker's thread; the mutex and condition variable hand them to the
        // test thread.
        archive::SendQueueWorker worker(*queue, archive.function(), [&](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
            changed.notify_all();
        });
        ASSERT_TRUE(queue->enqueue(marked(1)).ok());
        ASSERT_TRUE(queue->enqueue(marked(2)).ok());
        // Wakes the worker so it sends at once rather than at its next attempt.
        worker.wake();
        std::unique_lock lock(mutex);
        // Two lines: the one for file 1 and the one for file 2's failed attempt.
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return lines.size() >= 2; }));
        archive.script({}); // the archive is back: the retry 50 ms later gets through
        // The predicate is checked each time a line is reported; the line for file 2's successful
        // retry is what wakes this wait.
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return queue->pending().empty(); }));
    }
    // The worker was destroyed with the block above, so lines is no longer written to.
    EXPECT_EQ(lines.front(), "file 1");
    EXPECT_EQ(lines.back(), "file 2");
}

// Numbers carry on past twelve digits, the scan finds every name the queue
// wrote, and they go in the order they were queued.
TEST_F(SendQueue, NamesCarryOnPastTwelveDigitsAndAreFoundAfterARestart)
{
    // The files are put in place before the queue first opens, as if left by an earlier run.
    fs::create_directories(folder / "queue");
    writeBytes(folder / "queue" / "999999999999.dcm", marked(1));
    writeBytes(folder / "queue" / "0000000000005.dcm", marked(9)); // not a name the queue writes
    std::string name;
    {
        auto queue = open();
        ASSERT_TRUE(queue->enqueue(marked(2), &name).ok());
        // The number after 999999999999 needs thirteen digits; names are not cut to twelve.
        EXPECT_EQ(name, "1000000000000.dcm");
        ASSERT_TRUE(queue->enqueue(marked(3), &name).ok());
    }
    auto queue = open();
    // The order is numeric: as strings, 1000000000000 would sort before 999999999999.
    EXPECT_EQ(
        queued(*queue),
        (std::vector<std::string>{"999999999999.dcm", "1000000000000.dcm", "1000000000001.dcm"}));
    // The unrecognised name is reported once in notes(); it is neither queued nor removed.
    ASSERT_EQ(queue->notes().size(), 1u);
    EXPECT_NE(queue->notes()[0].find("0000000000005.dcm"), std::string::npos);
    ASSERT_TRUE(queue->enqueue(marked(4), &name).ok());
    EXPECT_EQ(name, "1000000000002.dcm");
    queue->sendDue(archive.function(), start);
    // Marker 9, in 0000000000005.dcm, is not sent.
    EXPECT_EQ(archive.takeSent(), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_TRUE(fs::exists(folder / "queue" / "0000000000005.dcm"));
}

// Whatever lies in the queue's folder, the queue opens, sends only whole
// images, never follows a link or waits on a FIFO, and deletes nothing it
// did not write: damaged images go to rejected/, the rest is left alone.
TEST_F(SendQueue, HostileEntriesAreSetAsideAndWholeImagesStillGo)
{
    const fs::path q = folder / "queue";
    // A trash folder, hidden and text files, two damaged images, a FIFO, a link pointing outside,
    // a folder wearing a queue name, and image 6, which is whole.
    fs::create_directories(q / ".Trash-1000" / "files");
    writeBytes(q / ".Trash-1000" / "files" / "old.dcm", marked(40));
    writeBytes(q / ".hidden-note", {1});
    writeBytes(q / "notes.txt", {1});
    writeBytes(q / "000000000001.dcm", marked(1));
    writeBytes(q / "000000000002.dcm", nestedImage(20000));
    std::vector<std::uint8_t> cut = marked(3);
    cut.resize(cut.size() - 10);
    writeBytes(q / "000000000003.dcm", cut);
    ASSERT_EQ(::mkfifo((q / "000000000004.dcm").c_str(), 0600), 0);
    writeBytes(folder / "outside.dcm", marked(50));
    fs::create_symlink(folder / "outside.dcm", q / "000000000005.dcm");
    writeBytes(q / "000000000006.dcm", marked(6));
    fs::create_directory(q / "000000000007.dcm");

    auto queue = open();
    // Damaged regular files still count as queued at open and are judged only when sent; the FIFO,
    // the link and the folder are not queued.
    EXPECT_EQ(queued(*queue),
              (std::vector<std::string>{"000000000001.dcm", "000000000002.dcm", "000000000003.dcm",
                                        "000000000006.dcm"}));
    // Every skipped entry goes into one note, each named with what it is.
    ASSERT_EQ(queue->notes().size(), 1u);
    for (const char* named :
         {".Trash-1000", ".hidden-note", "notes.txt", "000000000004.dcm (a FIFO)",
          "000000000005.dcm (a symbolic link)", "000000000007.dcm (a folder)"})
        EXPECT_NE(queue->notes()[0].find(named), std::string::npos) << named;

    const archive::SendPass pass = queue->sendDue(archive.function(), start);
    EXPECT_EQ(archive.takeSent(), (std::vector<std::uint8_t>{1, 6}));
    EXPECT_EQ(pass.accepted, 2u);
    // The two set aside are images 2 and 3.
    EXPECT_EQ(pass.setAside, 2u);
    EXPECT_TRUE(queue->pending().empty());
    EXPECT_EQ(namesIn(q / "rejected"),
              (std::vector<std::string>{"000000000002.dcm", "000000000003.dcm"}));
    // The cut image is moved byte for byte as it was.
    EXPECT_EQ(readBytes(q / "rejected" / "000000000003.dcm"), cut); // never cut further
    std::string log;
    for (const auto& line : pass.log)
        log += line + "\n";
    EXPECT_NE(log.find("000000000002.dcm is not a whole image (sequences are nested more than 32"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("moved to rejected/000000000003.dcm"), std::string::npos) << log;
    // Only images 1 and 6 left the folder; every entry that was not a queue image is where it was.
    EXPECT_EQ(namesIn(q),
              (std::vector<std::string>{".Trash-1000", ".hidden-note", "000000000004.dcm",
                                        "000000000005.dcm", "000000000007.dcm", "notes.txt",
                                        "queue.lock", "rejected"}));
    // The link was never followed: the outside file still ends in marker 50.
    EXPECT_EQ(readBytes(folder / "outside.dcm").back(), 50);
    EXPECT_TRUE(fs::exists(q / ".Trash-1000" / "files" / "old.dcm"));

    // Queuing goes on after the highest queue name in the folder, whatever
    // wears it, and past a name taken since the queue opened.
    fs::create_symlink(folder / "outside.dcm", q / "000000000008.dcm");
    std::string name;
    // The link named 8 was made after open, yet the new name goes past it.
    ASSERT_TRUE(queue->enqueue(marked(9), &name).ok());
    EXPECT_EQ(name, "000000000009.dcm");
    EXPECT_TRUE(fs::is_symlink(q / "000000000008.dcm"));
}

// A queued image replaced by a FIFO or a link while the console runs is no
// longer the queue's: left alone, not read, not waited on.
TEST_F(SendQueue, AnImageThatBecameAFifoOrALinkIsLeftAlone)
{
    auto queue = open();
    for (std::uint8_t marker = 1; marker <= 3; ++marker)
        ASSERT_TRUE(queue->enqueue(marked(marker)).ok());
    const fs::path q = folder / "queue";
    // Replaced after enqueue, while the queue still lists both as pending.
    fs::remove(q / "000000000001.dcm");
    ASSERT_EQ(::mkfifo((q / "000000000001.dcm").c_str(), 0600), 0);
    fs::remove(q / "000000000002.dcm");
    writeBytes(folder / "elsewhere.dcm", marked(60));
    fs::create_symlink(folder / "elsewhere.dcm", q / "000000000002.dcm");

    const archive::SendPass pass = queue->sendDue(archive.function(), start);
    EXPECT_EQ(archive.takeSent(), std::vector<std::uint8_t>{3});
    EXPECT_EQ(pass.setAside, 2u);
    // One line each: the FIFO, the link and file 3's answer.
    ASSERT_EQ(pass.log.size(), 3u);
    EXPECT_NE(pass.log[0].find("FIFO, not a regular file; left alone"), std::string::npos)
        << pass.log[0];
    EXPECT_TRUE(fs::is_fifo(q / "000000000001.dcm"));
    EXPECT_TRUE(fs::is_symlink(q / "000000000002.dcm"));
    // Set-aside entries leave the pending list even though they stay on disk.
    EXPECT_TRUE(queue->pending().empty());
}

TEST_F(SendQueue, TheLockFileIsNeverALinkOrAFifo)
{
    const fs::path q = folder / "queue";
    fs::create_directories(q);
    writeBytes(folder / "target", {1, 2, 3});
    // A lock file that is a link: the open must fail without writing through it, as the unchanged
    // target shows.
    fs::create_symlink(folder / "target", q / "queue.lock");
    std::unique_ptr<archive::SendQueue> queue;
    archive::Status opened = archive::SendQueue::open(q, queue);
    EXPECT_FALSE(opened.ok());
    EXPECT_NE(opened.message().find("queue.lock: a symbolic link"), std::string::npos)
        << opened.message();
    EXPECT_EQ(readBytes(folder / "target"), (std::vector<std::uint8_t>{1, 2, 3}));

    fs::remove(q / "queue.lock");
    // A FIFO as lock file: the open must return rather than block on it.
    ASSERT_EQ(::mkfifo((q / "queue.lock").c_str(), 0600), 0);
    opened = archive::SendQueue::open(q, queue);
    EXPECT_FALSE(opened.ok());
    EXPECT_NE(opened.message().find("not a regular file"), std::string::npos) << opened.message();
}

TEST_F(SendQueue, EnqueueFileTakesAWholeImageAndNothingElse)
{
    auto queue = open();
    writeBytes(folder / "good.dcm", marked(5));
    std::string name;
    const archive::Status queuedGood = queue->enqueueFile(folder / "good.dcm", &name);
    ASSERT_TRUE(queuedGood.ok()) << queuedGood.message();
    // The queued file is a copy of the source, byte for byte.
    EXPECT_EQ(readBytes(folder / "queue" / name), readBytes(folder / "good.dcm"));

    std::vector<std::uint8_t> cut = marked(6);
    cut.resize(cut.size() / 2);
    writeBytes(folder / "cut.dcm", cut);
    ASSERT_EQ(::mkfifo((folder / "fifo.dcm").c_str(), 0600), 0);
    fs::create_symlink(folder / "good.dcm", folder / "link.dcm");
    // Each refusal names the file, so the message says which input was turned away.
    for (const char* refused : {"cut.dcm", "fifo.dcm", "link.dcm", "missing.dcm"}) {
        const archive::Status status = queue->enqueueFile(folder / refused);
        EXPECT_FALSE(status.ok()) << refused;
        EXPECT_NE(status.message().find(refused), std::string::npos) << status.message();
    }
    EXPECT_EQ(queued(*queue), std::vector<std::string>{name});
}

} // namespace
