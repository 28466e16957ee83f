// The archive link on its own: an archive that takes the connection and
// then says nothing, or reads what it is sent ever so slowly, holds the
// console's shutdown no longer than the time-out, and the image it was
// sending stays queued on disk. With storage commitment, what an earlier run
// left in the queue is committed before it leaves, plain and over TLS.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "archive_io/send_queue.h"
#include "export_test_support.h"
#include "orthanc_server.h"

using namespace std::chrono_literals;

namespace {

// A console's archive link sending to an archive on a loopback port, with a
// time-out of one second.
class ArchiveLinkShutdown : public ::testing::Test {
protected:
    void start(std::uint16_t port)
    {
        std::filesystem::create_directories(drive.path() / "DR_DATA");
        std::ofstream(drive.path() / "DR_DATA" / "Archive.ini")
            << "[Archive]\nHost=127.0.0.1\nPort=" << port
            << "\nCalledAETitle=PEER\nTimeoutSeconds=1\nAutoSend=1\n";
        log.Attach(&logList);
        link.Start();
        ASSERT_TRUE(link.IsSending());
    }
    std::vector<std::string> queued() const
    {
        return archive_test::namesIn(paths::toHostPath(archive::kSendQueueFolder));
    }

    TemporaryDriveC drive;
    QTableWidget logList;
    EventLogList log;
    ArchiveLink link{log};
};

TEST_F(ArchiveLinkShutdown, ASilentArchiveHoldsItNoLongerThanTheTimeOut)
{
    archive_test::SilentArchive silent;
    start(silent.port());

    const std::vector<uint16_t> pixels = archive_test::testPixels(16, 16, 15);
    WorkingFrameRecord record;
    record.corrected = true;
    ASSERT_TRUE(link.QueueFrame({pixels.data(), 16, 16, record}, {}, {16384, 32768}).ok());
    // The worker has connected and waits for the archive's answer.
    for (int i = 0; i < 200 && !silent.hasCaller(); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(silent.hasCaller());

    const auto started = std::chrono::steady_clock::now();
    link.Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
    EXPECT_EQ(queued(), (std::vector<std::string>{"000000000001.dcm", "queue.lock"}));
}

// Before, a slow reader kept the console waiting for the whole image; now
// the send is cut once the time-out has passed, and the log says why the
// console waits.
TEST_F(ArchiveLinkShutdown, ASlowlyReadingArchiveIsCutShortAfterTheTimeOut)
{
    archive_test::SlowArchive slow;
    start(slow.port());

    const std::vector<std::uint8_t> image = archive_test::wholeImage(archive::kFrameSide);
    ASSERT_TRUE(link.Queue(image).ok());
    for (int i = 0; i < 600 && slow.bytesRead() == 0; ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_GT(slow.bytesRead(), 0u); // the image is under way

    link.Shutdown();
    EXPECT_TRUE(export_test::logTexts(log).join('\n').contains("Waiting up to 1 s"));
    for (int i = 0; i < 100 && !slow.closed(); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(slow.closed());
    EXPECT_LT(slow.bytesRead(), image.size()); // cut short, not sent to the end
    EXPECT_EQ(queued(), (std::vector<std::string>{"000000000001.dcm", "queue.lock"}));
}

// Records the events, from any thread.
class RecordingTrail : public audit::Trail {
public:
    void record(std::string_view event, std::string_view object, std::string_view) override
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::string(event) + " " + std::string(object));
    }
    void setUser(std::string_view, std::string_view) override { }
    std::string role() const override { return std::string(audit::kOperator); }
    std::vector<std::string> events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// The first pass of a console's start sends what an earlier run left: with a
// commitment port set, those images too await the archive's report, which
// comes over TLS when the archive link is TLS (Orthanc's modality entry for
// the console with "UseDicomTls").
void checkImagesLeftByAnEarlierRunAreKeptUntilTheArchiveCommitsThem(bool tls)
{
    TemporaryDriveC drive;
    archive_test::ScratchFolder folder;
    // In the console's own C:\ paths, as an engineer would set them.
    const std::filesystem::path certificates = drive.path() / "DR_DATA" / "tls";
    std::string tlsLines;
    orthanc_test::OrthancOptions options;
    const std::uint16_t listenPort = archive_test::closedPort();
    options.modalities.push_back({archive::kDefaultCallingAeTitle, listenPort, tls});
    if (tls) {
        const archive_test::CommandResult made =
            archive_test::run(std::string(MAKE_CERTIFICATES_PATH) + " "
                              + archive_test::quoted(certificates.string()));
        ASSERT_EQ(made.status, 0) << made.err;
        options.moreSettings = orthanc_test::dicomTlsSettings(certificates, "archive");
        tlsLines = "TLS=1\nTLSCertificate=C:\\DR_DATA\\tls\\console.pem\n"
                   "TLSPrivateKey=C:\\DR_DATA\\tls\\console.key\n"
                   "TLSTrustedCA=C:\\DR_DATA\\tls\\ca.pem\n";
    }
    std::string error;
    auto orthanc =
        orthanc_test::OrthancServer::start(folder / "orthanc", {}, false, error, options);
    ASSERT_TRUE(orthanc) << error;
    {
        std::unique_ptr<archive::SendQueue> queue;
        ASSERT_TRUE(
            archive::SendQueue::open(paths::toHostPath(archive::kSendQueueFolder), queue).ok());
        ASSERT_TRUE(queue->enqueue(archive_test::wholeImage(16)).ok());
    }
    std::filesystem::create_directories(drive.path() / "DR_DATA");
    std::ofstream(drive.path() / "DR_DATA" / "Archive.ini")
        << "[Archive]\nHost=127.0.0.1\nPort=" << orthanc->ports().dicom
        << "\nCalledAETitle=ORTHANC\nTimeoutSeconds=5\nCommitmentPort=" << listenPort << "\n"
        << tlsLines;
    QTableWidget logList;
    EventLogList log;
    log.Attach(&logList);
    RecordingTrail trail;
    ArchiveLink link(log);
    link.setAuditTrail(trail);
    link.Start();
    ASSERT_TRUE(link.IsListening());
    bool committed = false;
    for (int i = 0; i < 600 && !committed; ++i) {
        QCoreApplication::processEvents();
        for (const std::string& event : trail.events())
            committed = committed || event.rfind("image.committed 000000000001.dcm ", 0) == 0;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(committed) << export_test::logTexts(log).join('\n').toStdString();
    // The state it was found in at the start.
    EXPECT_TRUE(export_test::logTexts(log).contains(
        "Send queue: 1 queued, 0 sent awaiting commitment, 0 failed, 0 committed"));
    EXPECT_TRUE(link.queue()->pending().empty());
    // No report was turned away on the way.
    EXPECT_TRUE(export_test::logTexts(log).filter("was refused").isEmpty())
        << export_test::logTexts(log).join('\n').toStdString();
    link.Shutdown();
}

TEST(PacsArchiveLink, ImagesLeftByAnEarlierRunAreKeptUntilTheArchiveCommitsThem)
{
    checkImagesLeftByAnEarlierRunAreKeptUntilTheArchiveCommitsThem(false);
}

TEST(PacsArchiveLink, OverTlsTheArchivesCommitmentReportComesOverTlsToo)
{
    checkImagesLeftByAnEarlierRunAreKeptUntilTheArchiveCommitsThem(true);
}

} // namespace
