// Storage commitment against a real archive: Orthanc on loopback, with the
// console declared as a modality at its listening port. vela-frame send
// --commit, the queue's images committed and forgotten, a failed commitment
// sent again, and an archive restarted mid-queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "archive_io/dicom_export.h"
#include "archive_io/dicom_file_check.h"
#include "archive_io/pacs_client.h"
#include "archive_io/send_queue.h"
#include "archive_io/send_queue_worker.h"
#include "archive_io/storage_commitment.h"
#include "http_get.h"
#include "orthanc_server.h"
#include "test_support.h"

using namespace archive_test;
using namespace std::chrono_literals;
using orthanc_test::httpRequest;

namespace {

// The calling AE title the console presents. Only this title is registered with the archive, so a
// request under any other title is refused, as the STRANGER case below shows.
constexpr const char* kConsoleAe = "VELA_TEST";

// An Orthanc of the test's own that knows the console at `listenPort`.
struct Archive {
    // Registers the console under kConsoleAe at listenPort among the archive's modalities, so the
    // archive knows where to reach the console's commitment listener.
    explicit Archive(const fs::path& folder)
    {
        // This must come before start, because start hands `options` to the server.
        options.modalities.push_back({kConsoleAe, listenPort});
        start(folder);
    }
    void start(const fs::path& folder)
    {
        std::string error;
        // On the first call `ports` holds its initial value. On a later call it holds the earlier
        // run's ports, which the restart test relies on to bring the archive back on the same
        // ports.
        orthanc = orthanc_test::OrthancServer::start(folder, ports, false, error, options);
        // ASSERT_TRUE in a void member returns from start only. The test itself carries on with a
        // null `orthanc`.
        ASSERT_TRUE(orthanc) << error;
        // Keeps the ports the server actually took, for connection(), copiesOf and later restarts.
        ports = orthanc->ports();
    }
    archive::PacsConnection connection() const
    {
        // The console calls the archive under orthanc_test::kAeTitle and names itself kConsoleAe,
        // the title the archive was told of.
        archive::PacsConnection made;
        made.host = "127.0.0.1";
        made.port = ports.dicom;
        made.calledAeTitle = orthanc_test::kAeTitle;
        made.callingAeTitle = kConsoleAe;
        made.timeoutSeconds = 10;
        return made;
    }
    // How many instances the archive holds with this SOP Instance UID.
    int copiesOf(const std::string& uid) const
    {
        // Asks Orthanc's REST find at instance level. Counting quotes halves to the number of ids:
        // ["a","b"] has 4 quotes, giving 2, and an empty list [] gives 0.
        const auto found =
            httpRequest(ports.http, "POST", "/tools/find",
                        R"({"Level":"Instance","Query":{"SOPInstanceUID":")" + uid + R"("}})");
        // A JSON list of instance ids, each in quotes.
        return int(std::count(found.body.begin(), found.body.end(), '"') / 2);
    }

    // Chosen once per Archive, so a restarted archive still reports to the same console port the
    // listener holds.
    const std::uint16_t listenPort = closedPort();
    orthanc_test::OrthancOptions options;
    orthanc_test::OrthancPorts ports;
    // Null when start failed.
    std::unique_ptr<orthanc_test::OrthancServer> orthanc;
};

// Each call completes a blank info, giving a new SOP Instance UID. It encodes side x side test
// pixels (third testPixels argument 15) and hands the UID back through `uid`.
std::vector<std::uint8_t> image(std::string& uid, int side = 64)
{
    archive::DicomImageInfo info;
    EXPECT_TRUE(archive::completeDicomImageInfo(info).ok());
    const auto pixels = testPixels(side, side, 15);
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(archive::encodeDicom({pixels, side, side}, info, bytes).ok());
    uid = info.sopInstanceUid;
    return bytes;
}

// The console's side: the queue's worker storing and asking for
// commitment, and the listener handing it the archive's reports.
class Console {
public:
    // Wires one worker and one listener. The worker stores files and requests commitment through
    // connection(); each report the listener receives goes to the worker, and the UIDs it reports
    // committed are collected.
    Console(archive::SendQueue& queue, const Archive& archive, archive::StoreFunction store = {})
        : m_connection(archive.connection())
    {
        // Without a store function the real storeToPacs is used. It reads connection() at each
        // call, so setConnection redirects later stores.
        if (!store)
            store = [this](const std::vector<fs::path>& files) {
                return archive::storeToPacs(connection(), files);
            };
        // The worker must exist before the listener starts, since the listener's callback
        // dereferences m_worker.
        m_worker = std::make_unique<archive::SendQueueWorker>(
            queue, std::move(store), [this](const std::string& line) { record(line); }, nullptr,
            [this](const std::string& transaction, const std::vector<archive::SopReference>& sop) {
                return archive::requestCommitment(connection(), transaction, sop);
            });
        const archive::Status listening = archive::CommitmentListener::start(
            archive.listenPort, m_connection,
            [this](const archive::CommitmentReport& report) {
                // The worker handles the report outside m_mutex; the lock guards only m_committed.
                const archive::CommitmentPass pass = m_worker->takeReport(report);
                std::lock_guard lock(m_mutex);
                // Keeps the text after the first space, which the tests compare with SOP Instance
                // UIDs: "x 1.2.3" gives "1.2.3". With no space, npos + 1 wraps to 0 and the whole
                // string is kept.
                for (const auto& committed : pass.committed)
                    m_committed.push_back(committed.substr(committed.find(' ') + 1));
            },
            m_listener);
        EXPECT_TRUE(listening.ok()) << listening.message();
    }
    // The listener goes first, since its callback uses m_worker. Both stop before the mutex and
    // members their callbacks touch are destroyed.
    ~Console()
    {
        m_listener.reset();
        m_worker.reset();
    }
    archive::PacsConnection connection()
    {
        std::lock_guard lock(m_mutex);
        return m_connection;
    }
    void setConnection(const archive::PacsConnection& connection)
    {
        std::lock_guard lock(m_mutex);
        m_connection = connection;
    }
    archive::SendQueueWorker& worker() { return *m_worker; }
    // Returns a copy taken under the lock, so the test can poll while the listener's callback
    // appends.
    std::vector<std::string> committed()
    {
        std::lock_guard lock(m_mutex);
        return m_committed;
    }
    std::string log()
    {
        std::lock_guard lock(m_mutex);
        return m_log;
    }

private:
    // The worker's log sink. Tests print the log on failure and search it for outcome messages.
    void record(const std::string& line)
    {
        std::lock_guard lock(m_mutex);
        m_log += line + "\n";
    }

    std::mutex m_mutex;
    archive::PacsConnection m_connection;
    std::vector<std::string> m_committed;
    std::string m_log;
    std::unique_ptr<archive::SendQueueWorker> m_worker;
    std::unique_ptr<archive::CommitmentListener> m_listener;
};

// A queue in `folder` holding `count` new images of side x side; their UIDs in `uids`.
std::unique_ptr<archive::SendQueue> queueOf(const fs::path& folder, archive::RetryPolicy policy,
                                            int count, int side, std::vector<std::string>& uids)
{
    std::unique_ptr<archive::SendQueue> queue;
    EXPECT_TRUE(archive::SendQueue::open(folder, queue, policy).ok());
    // Sized first so each element is a slot that image() fills with its UID.
    uids.resize(std::size_t(count));
    for (auto& uid : uids)
        EXPECT_TRUE(queue->enqueue(image(uid, side)).ok());
    return queue;
}

// Runs vela-frame itself. A full commitment exits 0, a refused request exits 1, and the two option
// misuses exit 2, each with the quoted text in its output.
TEST(PacsCommitment, SendCommitExitsZeroOnlyWhenTheArchiveCommittedEveryFile)
{
    ScratchFolder folder;
    Archive archive(folder / "orthanc");
    std::string uid;
    // `uid` is overwritten by the second image; only the two files matter here.
    writeBytes(folder / "a.dcm", image(uid));
    writeBytes(folder / "b.dcm", image(uid));
    const std::string to = " --to ORTHANC@127.0.0.1:" + std::to_string(archive.ports.dicom);
    const std::string listen = " --listen " + std::to_string(archive.listenPort);
    const std::string files =
        " " + quoted((folder / "a.dcm").string()) + " " + quoted((folder / "b.dcm").string());
    // The STRANGER case shortens the timeout so the refusal is reached without a long wait.
    const CommandCase cases[] = {
        {"send --commit" + to + " --calling " + kConsoleAe + listen + files, 0,
         "2 of 2 file(s) committed"},
        // The archive does not know this console: it refuses the request.
        {"send --commit" + to + " --calling STRANGER" + listen + " --timeout 3" + files, 1,
         "storage commitment request failed"},
        {"send" + to + listen + files, 2, "--listen goes with --commit only"},
        {"send --commit" + to + " --listen 0" + files, 2, "--listen must be a port number"},
    };
    expectCommandsSay(VELA_FRAME_PATH, cases);
}

TEST(PacsCommitment, TheQueueForgetsAnImageOnlyOnceTheArchiveCommittedIt)
{
    ScratchFolder folder;
    Archive archive(folder / "orthanc");
    std::vector<std::string> uids;
    // Three 64 x 64 images.
    const auto queue = queueOf(folder / "queue", {100ms, 400ms, 2, 60s}, 3, 64, uids);
    ASSERT_TRUE(queue);
    {
        // Scoped so the Console stops its listener and worker before the queue folder is
        // inspected.
        Console console(*queue, archive);
        // The queue is empty before the listener's callback has noted the last one.
        ASSERT_TRUE(waitFor([&] {
            return queue->pending().empty() && console.committed().size() == uids.size();
        })) << console.log();
        std::vector<std::string> committed = console.committed();
        // Commitments need not arrive in enqueue order, so both lists are sorted before comparing.
        std::sort(committed.begin(), committed.end());
        std::sort(uids.begin(), uids.end());
        EXPECT_EQ(committed, uids);
        EXPECT_NE(console.log().find("committed by the archive"), std::string::npos);
    }
    // Once every image is committed, nothing but the lock file remains in the queue folder.
    EXPECT_EQ(namesIn(folder / "queue"), std::vector<std::string>{"queue.lock"});
    // Exactly one copy each: no image was stored twice.
    for (const auto& uid : uids)
        EXPECT_EQ(archive.copiesOf(uid), 1) << uid;
}

TEST(PacsCommitment, AnImageTheArchiveDoesNotHoldIsReportedFailedAndSentAgain)
{
    ScratchFolder folder;
    Archive archive(folder / "orthanc");
    std::vector<std::string> uids;
    const auto queue = queueOf(folder / "queue", {100ms, 400ms, 2, 60s}, 1, 64, uids);
    ASSERT_TRUE(queue);
    const std::string uid = uids[0];
    // The first "store" claims success without sending: the archive is asked
    // to commit an image it never saw.
    std::atomic<int> stores{0};
    const archive::PacsConnection connection = archive.connection();
    // The first call reports every file Accepted with the SOP class and instance read from the
    // file itself. The commitment request therefore names real UIDs the archive never received.
    Console console(*queue, archive, [&](const std::vector<fs::path>& files) {
        // Post-increment: the first call sees 0 and fakes the store; every later call really
        // sends.
        if (stores++ > 0)
            return archive::storeToPacs(connection, files);
        std::vector<archive::StoreResult> claimed;
        for (const auto& file : files) {
            const archive::DicomFileCheck check = archive::checkDicomFile(file);
            claimed.push_back({file, archive::StoreOutcome::Accepted, 0, "claimed",
                               check.info.sopClass, check.info.sopInstance});
        }
        return claimed;
    });
    ASSERT_TRUE(waitFor([&] { return queue->pending().empty() && !console.committed().empty(); }))
        << console.log();
    // Two stores: the faked one, and one resend after the archive reported the image not
    // committed.
    EXPECT_EQ(stores, 2);
    EXPECT_NE(console.log().find("not committed by the archive"), std::string::npos)
        << console.log();
    EXPECT_EQ(console.committed(), std::vector<std::string>{uid});
    // Only the real, second store reached the archive.
    EXPECT_EQ(archive.copiesOf(uid), 1);
}

TEST(PacsCommitment, AnArchiveRestartedMidQueueCommitsEveryImageExactlyOnce)
{
    ScratchFolder folder;
    Archive archive(folder / "orthanc");
    std::vector<std::string> uids;
    // Eight 256 x 256 images.
    const auto queue = queueOf(folder / "queue", {100ms, 400ms, 1, 2s}, 8, 256, uids);
    ASSERT_TRUE(queue);
    {
        Console console(*queue, archive);
        // Stopped once some images are stored, started again on the same ports and storage.
        ASSERT_TRUE(waitFor([&] { return queue->pending().size() <= 6; })) << console.log();
        archive.orthanc->stop();
        // The same storage folder keeps the instances already stored, and the kept `ports` bring
        // it back on the same ports.
        archive.start(folder / "orthanc");
        // Woken only after the archive is back up, so its next attempt meets the running server.
        console.worker().wake(true);
        // A longer deadline than the other waits, to allow for retries across the restart.
        ASSERT_TRUE(waitFor(
            [&] { return queue->pending().empty() && console.committed().size() == uids.size(); },
            120s))
            << console.log();
        std::vector<std::string> committed = console.committed();
        std::sort(committed.begin(), committed.end());
        std::sort(uids.begin(), uids.end());
        EXPECT_EQ(committed, uids) << console.log();
    }
    // Images resent around the restart must not appear twice.
    for (const auto& uid : uids)
        EXPECT_EQ(archive.copiesOf(uid), 1) << uid;
    // Orthanc's statistics confirm the archive holds eight instances in all.
    const auto statistics = httpRequest(archive.ports.http, "GET", "/statistics");
    EXPECT_NE(statistics.body.find("\"CountInstances\" : 8"), std::string::npos) << statistics.body;
}

} // namespace
