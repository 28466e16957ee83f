/*
 * Runs one scale-out trial end to end and reports it in a ScaleOutRun. A PostgreSQL cluster starts
 * first, then Orthanc with its index there and one modality entry per sender, and then each
 * sender's images and, when asked, a storescu set are written to disk. The storescu set goes
 * first, all processes at once, and is timed on its own. Every Sender then gets its queue filled
 * before the clock starts, and only after that are the workers and commitment listeners started.
 * The run waits, with an optional archive restart midway, until the queues empty or the bound
 * passes, and then asks Orthanc over REST how many copies of each UID it holds.
 */
#include "scale_out.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "archive_io/dicom_export.h"
#include "archive_io/pacs_client.h"
#include "archive_io/send_queue.h"
#include "archive_io/send_queue_worker.h"
#include "archive_io/storage_commitment.h"
#include "http_get.h"
#include "orthanc_server.h"
#include "postgres_cluster.h"

namespace orthanc_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// One console: its queue, the worker that empties it and the listener that
// takes the archive's reports.
class Sender {
public:
    // Only opens the queue: a failed open is kept in m_opened for the caller to check. queue()
    // dereferences m_queue without a check, so callers look at opened() first, as runScaleOut
    // does.
    Sender(const fs::path& queueFolder, std::string aeTitle, std::uint16_t listenPort,
           std::mutex& logMutex, std::string& log)
        : m_aeTitle(std::move(aeTitle)), m_listenPort(listenPort), m_logMutex(logMutex), m_log(log)
    {
        m_opened = archive::SendQueue::open(queueFolder, m_queue, {200ms, 2s, 4, 5s});
    }
    ~Sender() { stop(); }

    archive::Status opened() const { return m_opened; }
    archive::SendQueue& queue() { return *m_queue; }

    // Copies the archive's connection but calls in with this sender's own AE title, which
    // runScaleOut registered in Orthanc together with this sender's listen port. The worker is
    // made before the listener because the listener's callback hands each report to m_worker. The
    // worker gets the store callback, the log callback, a null in the fourth place and the
    // commitment request callback. Returns the listener's start status; the worker already exists
    // when that status is a failure.
    archive::Status start(const archive::PacsConnection& archive)
    {
        m_connection = archive;
        m_connection.callingAeTitle = m_aeTitle;
        m_worker = std::make_unique<archive::SendQueueWorker>(
            *m_queue,
            [this](const std::vector<fs::path>& files) {
                return archive::storeToPacs(m_connection, files);
            },
            [this](const std::string& line) {
                // The log string and its mutex are shared by every sender, so each line is
                // appended under the lock and carries the AE title to tell the senders apart.
                std::lock_guard lock(m_logMutex);
                m_log += m_aeTitle + ": " + line + "\n";
            },
            nullptr,
            [this](const std::string& transaction, const std::vector<archive::SopReference>& sop) {
                return archive::requestCommitment(m_connection, transaction, sop);
            });
        return archive::CommitmentListener::start(
            m_listenPort, m_connection,
            [this](const archive::CommitmentReport& report) { m_worker->takeReport(report); },
            m_listener);
    }
    // runScaleOut calls this on every sender once the restarted archive is up.
    void wake() { m_worker->wake(true); }
    // The listener goes first, so no report is handed to a worker being destroyed. runScaleOut
    // calls this and the destructor calls it again; the second call resets pointers that are
    // already empty.
    void stop()
    {
        m_listener.reset();
        m_worker.reset();
    }

private:
    const std::string m_aeTitle;
    const std::uint16_t m_listenPort;
    std::mutex& m_logMutex;
    std::string& m_log;
    archive::Status m_opened = archive::Status::success();
    archive::PacsConnection m_connection;
    std::unique_ptr<archive::SendQueue> m_queue;
    std::unique_ptr<archive::SendQueueWorker> m_worker;
    std::unique_ptr<archive::CommitmentListener> m_listener;
};

// Writes `count` images of the plan's size into `folder`; returns their UIDs.
std::vector<std::string> writeImages(const fs::path& folder, int count, int side,
                                     const std::vector<std::uint16_t>& pixels, std::size_t& bytes,
                                     std::string& error)
{
    // Stops at the first error, which the caller reads from `error`. The images are named 0.dcm up
    // to count-1.dcm, the names runScaleOut later enqueues. `bytes` is added to, never reset, so
    // one total can span several folders.
    std::vector<std::string> uids;
    fs::create_directories(folder);
    for (int i = 0; i < count && error.empty(); ++i) {
        archive::DicomImageInfo info;
        // Instance numbers start at 1. The SOP Instance UID collected below comes from the info as
        // completeDicomImageInfo leaves it.
        info.instanceNumber = i + 1;
        if (const auto completed = archive::completeDicomImageInfo(info); !completed.ok())
            error = completed.message();
        const fs::path file = folder / (std::to_string(i) + ".dcm");
        if (const auto written = archive::exportDicom({pixels, side, side}, info, file);
            !written.ok())
            error = written.message();
        uids.push_back(info.sopInstanceUid);
        bytes += fs::file_size(file);
    }
    return uids;
}

// Gives the number of instances Orthanc finds with this UID, or -1 when the find does not answer
// 200; the caller counts -1 as lost, the same as 0.
int copiesOf(std::uint16_t httpPort, const std::string& uid)
{
    const auto found =
        httpRequest(httpPort, "POST", "/tools/find",
                    R"({"Level":"Instance","Query":{"SOPInstanceUID":")" + uid + R"("}})", 30000);
    if (found.status != 200)
        return -1;
    // A JSON list of instance ids, each in quotes.
    int quotes = 0;
    for (char c : found.body)
        quotes += c == '"' ? 1 : 0;
    // Each id adds two quotes, so ["a1","b2"] holds four quotes and gives 2, and an empty list
    // gives 0.
    return quotes / 2;
}

} // namespace

ScaleOutRun runScaleOut(const ScaleOutPlan& plan)
{
    ScaleOutRun run;
    std::string error;
    // Every early return leaves run.error set and the rest of run at its defaults.
    const auto cluster = PostgresCluster::start(error);
    if (!cluster) {
        run.error = error;
        return run;
    }
    OrthancOptions options;
    options.postgresqlPort = cluster->port();
    options.postgresqlUser = PostgresCluster::kUser;
    // With 4 senders, Orthanc gets 4 × 2 + 2 = 10 DICOM threads.
    options.dicomThreads = plan.senders * 2 + 2;
    std::vector<std::uint16_t> listenPorts;
    for (int s = 0; s < plan.senders; ++s) {
        // freeLoopbackPort may hand back a port already taken by an earlier sender, so it is asked
        // again until the port is new. Each port is registered under the title VELA_1, VELA_2 and
        // so on, which the Sender with the same index uses later.
        std::uint16_t port = freeLoopbackPort();
        while (std::find(listenPorts.begin(), listenPorts.end(), port) != listenPorts.end())
            port = freeLoopbackPort();
        listenPorts.push_back(port);
        options.modalities.push_back({"VELA_" + std::to_string(s + 1), listenPorts.back()});
    }
    // The first start passes no ports. The ports it ends up on are read back below and passed
    // again on a restart.
    auto orthanc = OrthancServer::start(plan.folder / "orthanc", {}, false, error, options);
    if (!orthanc) {
        run.error = error;
        return run;
    }
    const OrthancPorts ports = orthanc->ports();
    archive::PacsConnection connection;
    connection.host = "127.0.0.1";
    connection.port = ports.dicom;
    connection.calledAeTitle = kAeTitle;
    connection.timeoutSeconds = 30;

    // The images: one set for the senders, one for storescu.
    std::vector<std::uint16_t> pixels(std::size_t(plan.side) * plan.side);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = std::uint16_t((i * 7919) & 0x7FFF);
    std::vector<std::string> uids;
    std::size_t storescuBytes = 0;
    // Only the senders' UIDs are collected and only their bytes go into run.bytes. The storescu
    // set has its own counter and is never looked up.
    for (int s = 0; s < plan.senders && error.empty(); ++s) {
        const auto made = writeImages(plan.folder / "files" / std::to_string(s),
                                      plan.imagesPerSender, plan.side, pixels, run.bytes, error);
        uids.insert(uids.end(), made.begin(), made.end());
        if (plan.compareStorescu)
            writeImages(plan.folder / "storescu" / std::to_string(s), plan.imagesPerSender,
                        plan.side, pixels, storescuBytes, error);
    }
    if (!error.empty()) {
        run.error = error;
        return run;
    }
    run.images = uids.size();

    if (plan.compareStorescu) {
        std::string command;
        // One storescu process per sender, each with its own calling title, is run in the
        // background with &, and a final wait lets the timer cover them all; with two senders the
        // line reads 'storescu … & storescu … & wait'. The folder is single-quoted with the glob
        // left outside the quotes, so the shell still expands it.
        for (int s = 0; s < plan.senders; ++s)
            command += "storescu -aet STORESCU_" + std::to_string(s + 1) + " -aec " + kAeTitle
                + " 127.0.0.1 " + std::to_string(ports.dicom) + " '"
                + (plan.folder / "storescu" / std::to_string(s)).string() + "'/*.dcm & ";
        command += "wait";
        const auto started = Clock::now();
        const int status = std::system(("bash -c \"" + command + "\"").c_str());
        run.storescuSeconds = std::chrono::duration<double>(Clock::now() - started).count();
        if (status != 0) {
            run.error = "storescu failed";
            return run;
        }
    }

    // Each sender's images queued as a console queues them, before the clock starts.
    std::mutex logMutex;
    std::vector<std::unique_ptr<Sender>> senders;
    // Every image is queued before any worker or listener starts, so no send can begin before the
    // clock.
    for (int s = 0; s < plan.senders; ++s) {
        senders.push_back(std::make_unique<Sender>(plan.folder / "queues" / std::to_string(s),
                                                   "VELA_" + std::to_string(s + 1),
                                                   listenPorts[std::size_t(s)], logMutex, run.log));
        if (!senders.back()->opened().ok()) {
            run.error = senders.back()->opened().message();
            return run;
        }
        for (int i = 0; i < plan.imagesPerSender; ++i)
            if (const auto queued = senders.back()->queue().enqueueFile(
                    plan.folder / "files" / std::to_string(s) / (std::to_string(i) + ".dcm"));
                !queued.ok()) {
                run.error = queued.message();
                return run;
            }
    }
    const auto pending = [&] {
        std::size_t left = 0;
        for (auto& sender : senders)
            left += sender->queue().pending().size();
        return left;
    };
    // The clock starts before the listeners and workers do, so their start-up counts in
    // run.seconds.
    const auto started = Clock::now();
    const auto deadline = started + std::chrono::seconds(plan.boundSeconds);
    for (auto& sender : senders)
        if (const auto listening = sender->start(connection); !listening.ok()) {
            run.error = listening.message();
            return run;
        }
    if (plan.restartArchive) {
        // Once about half the images are committed: stopped, and started again
        // on the same ports with the same storage and index.
        while (pending() > run.images / 2 && Clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        orthanc->stop();
        // The same folder and the first start's ports, so the senders' connection still points at
        // the archive.
        orthanc = OrthancServer::start(plan.folder / "orthanc", ports, false, error, options);
        if (!orthanc) {
            run.error = "the archive did not start again: " + error;
            return run;
        }
        run.restarted = true;
        for (auto& sender : senders)
            sender->wake();
    }
    while (pending() > 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // Images still queued when the bound ran out show up here, not as an error.
    run.leftInQueues = pending();
    for (auto& sender : senders) {
        // Counts are read before stop() takes down each worker and listener.
        run.committed += sender->queue().committedCount();
        sender->stop();
    }
    for (const auto& uid : uids) {
        // A failed find gives -1, which lands in lost alongside 0.
        const int copies = copiesOf(ports.http, uid);
        if (copies < 1)
            run.lost.push_back(uid);
        else if (copies > 1)
            run.duplicated.push_back(uid);
    }
    return run;
}

} // namespace orthanc_test
