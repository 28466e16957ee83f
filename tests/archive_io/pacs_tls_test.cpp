// DICOM over TLS against real peers on loopback: Orthanc with DICOM TLS in
// its own configuration, certificates made by the test with openssl
// (tls/make_certificates.sh). The console's images go over TLS; a wrong
// certificate on either side is refused with a reason an engineer can act
// on, and the image stays queued.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>

#include "archive_io/pacs_client.h"
#include "archive_io/send_queue.h"
#include "archive_io/send_queue_worker.h"
#include "archive_io/storage_commitment.h"
#include "http_get.h"
#include "orthanc_server.h"
#include "test_support.h"
#include "worklist_files.h"

using namespace archive_test;
using orthanc_test::httpRequest;

namespace {

class PacsTls : public ::testing::Test {
protected:
    // Runs the certificate script once for the whole suite into a shared scratch folder. A nonzero
    // exit fails setup with the script's stderr, so no test runs against certificate files that
    // were never made.
    static void SetUpTestSuite()
    {
        s_certificates = std::make_unique<ScratchFolder>();
        const CommandResult made = run(std::string(MAKE_CERTIFICATES_PATH) + " "
                                       + quoted(s_certificates->path().string()));
        ASSERT_EQ(made.status, 0) << made.err;
    }
    // Releases the suite's certificate folder after the last test of the suite has run.
    static void TearDownTestSuite() { s_certificates.reset(); }

    // Path of one file the script made; for example, certificate("ca.pem") is the certificate
    // folder joined with "ca.pem".
    static fs::path certificate(const std::string& name) { return *s_certificates / name; }

    // An Orthanc over TLS with the archive certificate `archive`, knowing `modalities`.
    void startArchive(const std::string& archive,
                      std::vector<orthanc_test::Modality> modalities = {})
    {
        // Receives the reason when the archive cannot be started, for the assertion message below.
        std::string error;
        // Each archive gets its own data folder named after its certificate, such as
        // orthanc-archive or orthanc-other-archive. A test that starts a second archive therefore
        // does not reuse the first one's data. The certificate name also tells dicomTlsSettings
        // which certificate the archive presents.
        orthanc = orthanc_test::OrthancServer::start(
            folder / ("orthanc-" + archive), {}, false, error,
            orthanc_test::OrthancOptions{
                .modalities = std::move(modalities),
                .moreSettings = orthanc_test::dicomTlsSettings(s_certificates->path(), archive)});
        // An ASSERT in a void helper returns only from the helper, so every caller wraps
        // startArchive in ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_TRUE(orthanc) << error;
    }

    // The console's side: certificate `console` (blank: none), trusting `ca`.
    archive::PacsConnection tlsTo(const std::string& console = "console",
                                  const std::string& ca = "ca.pem") const
    {
        // Points at the running archive on loopback: its DICOM port and AE title, with a 10 second
        // timeout. Callers must have started an archive first, because `orthanc` is dereferenced
        // here.
        archive::PacsConnection connection;
        connection.host = "127.0.0.1";
        connection.port = orthanc->ports().dicom;
        connection.calledAeTitle = orthanc_test::kAeTitle;
        connection.timeoutSeconds = 10;
        connection.tls.enabled = true;
        // A blank `console` leaves certificate and key unset; the "no console certificate" case
        // relies on this to present none.
        if (!console.empty()) {
            connection.tls.certificate = certificate(console + ".pem").string();
            connection.tls.privateKey = certificate(console + ".key").string();
        }
        // A blank `ca` clears the trusted CA and also turns peer verification off, which makes
        // tlsTo("console", "") the "verification off" case. Any other name verifies against that
        // file in the certificate folder.
        connection.tls.trustedCa = ca.empty() ? std::string() : certificate(ca).string();
        connection.tls.verifyPeer = !ca.empty();
        return connection;
    }

    // Sends the UID to the archive's HTTP lookup tool and returns true when the answer mentions an
    // "Instance". The tests read true as the image being stored and false as it never having
    // arrived.
    bool archiveHolds(const std::string& sopInstanceUid) const
    {
        const auto lookup =
            httpRequest(orthanc->ports().http, "POST", "/tools/lookup", sopInstanceUid);
        return lookup.body.find("\"Instance\"") != std::string::npos;
    }

    // Shared by every test of the suite; it is defined outside the class because it is a static
    // member.
    static std::unique_ptr<ScratchFolder> s_certificates;
    // Per test; it holds the archive data folders, the images and the worklist files.
    ScratchFolder folder;
    // Null until startArchive is called; tests reset it to stop one archive before starting
    // another with a different certificate.
    std::unique_ptr<orthanc_test::OrthancServer> orthanc;
};

std::unique_ptr<ScratchFolder> PacsTls::s_certificates;

TEST_F(PacsTls, TheArchiveTakesTheConsolesImagesQueriesAndNotesOverTls)
{
    ASSERT_NO_FATAL_FAILURE(startArchive("archive"));
    // A scheduled step for the worklist query below (Orthanc's worklist plugin answers over TLS
    // too).
    Step step;
    // Only the accession is set; the worklist case below expects "ACC_TLS" followed by a tab in
    // the tool's output.
    step.accession = "ACC_TLS";
    std::string wrote;
    // The worklist file goes into the data folder that startArchive("archive") created, so the
    // running archive answers the query with it.
    ASSERT_TRUE(writeDump(orthanc_test::worklistFolder(folder / "orthanc-archive") / "tls.wl",
                          dumpOf(step), wrote))
        << wrote;
    archive::DicomImageInfo info;
    // `info` receives the generated image's UIDs, which archiveHolds uses afterwards.
    writeBytes(folder / "image.dcm", wholeImage(32, 0x7FFF, &info));
    // storeToPacs returns one result per file, so one file gives exactly one result.
    const auto results = archive::storeToPacs(tlsTo(), {folder / "image.dcm"});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, archive::StoreOutcome::Accepted) << results[0].text;
    EXPECT_TRUE(archiveHolds(info.sopInstanceUid));

    // The same through vela-frame.
    archive::DicomImageInfo second;
    writeBytes(folder / "second.dcm", wholeImage(32, 0x7FFF, &second));
    // Building blocks for the command lines: `at` names the archive as AE@host:port, `console`
    // adds --tls with the console's certificate and key, and `tls` is the "--to" target with both.
    const std::string at = " ORTHANC@127.0.0.1:" + std::to_string(orthanc->ports().dicom);
    const std::string console = " --tls --tls-cert " + quoted(certificate("console.pem").string())
        + " --tls-key " + quoted(certificate("console.key").string());
    const std::string tls = " --to" + at + console;
    const std::string ca = " --tls-ca " + quoted(certificate("ca.pem").string());
    // Each case is a command line, its expected exit status and a text the output must contain.
    // Status 0 is success and 1 a refused connection. Status 2 is an option combination the tool
    // rejects: no CA and no --tls-no-verify, TLS options without --tls, or --tls-ca together with
    // --tls-no-verify. The status-2 cases target port 104, not the test archive.
    const CommandCase cases[] = {
        {"send" + tls + ca + " " + quoted((folder / "second.dcm").string()), 0,
         "1 of 1 file(s) accepted"},
        {"echo" + tls + ca, 0, "answers (C-ECHO)"},
        {"echo" + tls + " --tls-no-verify", 0, "answers (C-ECHO)"},
        {"echo" + tls + " --tls-ca " + quoted(certificate("other-ca.pem").string()), 1,
         "TLS: the archive's certificate is not signed by the trusted CA"},
        {"echo" + tls, 2, "no trusted CA"},
        {"echo --to ORTHANC@127.0.0.1:104 --tls-no-verify", 2, "go with --tls"},
        {"echo" + tls + ca + " --tls-no-verify", 2, "exclude each other"},
        // worklist and reject take the same options, with the same rules.
        {"worklist --from" + at + console + ca, 0, "ACC_TLS\t"},
        {"worklist --from" + at + console + " --tls-ca "
             + quoted(certificate("other-ca.pem").string()),
         1, "TLS: the archive's certificate is not signed by the trusted CA"},
        {"worklist --from ORTHANC@127.0.0.1:104 --tls-no-verify", 2, "go with --tls"},
        {"reject --reason artefact" + tls + ca + " " + quoted((folder / "second.dcm").string()), 0,
         "rejection note"},
        {"reject --reason artefact" + tls + " --tls-ca "
             + quoted(certificate("other-ca.pem").string()) + " "
             + quoted((folder / "second.dcm").string()),
         1, "TLS: the archive's certificate is not signed by the trusted CA"},
        {"reject --reason artefact --to ORTHANC@127.0.0.1:104 --tls-cert x.pem "
             + quoted((folder / "second.dcm").string()),
         2, "go with --tls"},
    };
    // Runs every case through the command-line tool and checks its exit status and output.
    expectCommandsSay(VELA_FRAME_PATH, cases);
    // The send case stored second.dcm; the later reject cases send rejection notes naming it, and
    // the image itself is still held.
    EXPECT_TRUE(archiveHolds(second.sopInstanceUid));
}

TEST_F(PacsTls, EachWrongCertificateIsNamedAndRefused)
{
    ASSERT_NO_FATAL_FAILURE(startArchive("archive"));
    // The same connection with its TLS settings reset to their defaults, which means plain DICOM;
    // against a TLS archive this is expected to get no answer.
    archive::PacsConnection plain = tlsTo();
    plain.tls = {};
    archive::PacsConnection byName = tlsTo();
    // Uses a host name instead of the address; the case expects success, so the archive
    // certificate has to verify for "localhost" too.
    byName.host = "localhost";
    archive::PacsConnection foreignKey = tlsTo();
    // The console's certificate paired with the other console's key; this mismatch is expected to
    // be reported as such.
    foreignKey.tls.privateKey = certificate("other-console.key").string();
    archive::PacsConnection missingCa = tlsTo();
    // A CA path inside the test folder where no file exists; the message must name that path.
    missingCa.tls.trustedCa = (folder / "nowhere.pem").string();
    const struct {
        const char* name;
        archive::PacsConnection connection;
        bool ok;
        const char* said;
    } cases[] = {
        {"verified", tlsTo(), true, "answers (C-ECHO)"},
        {"verified by host name", byName, true, "answers (C-ECHO)"},
        {"verification off, said so", tlsTo("console", ""), true, "answers (C-ECHO)"},
        {"plain DICOM to a TLS archive", plain, false, "does not answer"},
        {"the archive's certificate from another CA", tlsTo("console", "other-ca.pem"), false,
         "TLS: the archive's certificate is not signed by the trusted CA"},
        {"the console's certificate from another CA", tlsTo("other-console"), false,
         "TLS: the archive refused the console's certificate: it is not signed by a CA"},
        {"the console's certificate expired", tlsTo("expired-console"), false,
         "TLS: the archive refused the console's certificate: it has expired"},
        {"no console certificate", tlsTo(""), false, "TLS: the archive"},
        {"a key of another certificate", foreignKey, false, "does not belong to the certificate"},
        {"a CA file that is not there", missingCa, false, "nowhere.pem does not exist"},
    };
    // Each case runs one C-ECHO. The ok flag must match, and the text must contain `said` on
    // success and on failure alike. The "no console certificate" case checks only the common "TLS:
    // the archive" prefix.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const archive::EchoResult result = archive::echoPacs(c.connection);
        EXPECT_EQ(result.ok, c.ok) << result.text;
        EXPECT_NE(result.text.find(c.said), std::string::npos) << result.text;
    }
}

TEST_F(PacsTls,
       AnArchiveWithAnUntrustedExpiredOrForeignCertificateGetsNothingAndTheImageStaysQueued)
{
    // One queue outlives the three archives started in turn below, so the same single image is
    // offered to each of them.
    std::unique_ptr<archive::SendQueue> queue;
    ASSERT_TRUE(archive::SendQueue::open(folder / "queue", queue).ok());
    archive::DicomImageInfo info;
    ASSERT_TRUE(queue->enqueue(wholeImage(32, 0x7FFF, &info)).ok());

    const struct {
        const char* archive; // its certificate
        const char* said;
    } peers[] = {
        {"other-archive", "TLS: the archive's certificate is not signed by the trusted CA"},
        {"expired-archive", "TLS: the archive's certificate has expired"},
        // From the trusted CA, but for another host than the one named.
        {"console", "TLS: the archive's certificate is not for the host localhost"},
    };
    // Each pass uses a clock one hour later than the last (1 h, 2 h, then 3 h); the test relies on
    // this to make the image due again for each archive after the earlier failures.
    int attempt = 0;
    for (const auto& peer : peers) {
        SCOPED_TRACE(peer.archive);
        ASSERT_NO_FATAL_FAILURE(startArchive(peer.archive));
        archive::PacsConnection connection = tlsTo();
        // "localhost" turns on host-name checking. The "console" certificate is signed by the
        // trusted CA and fails only on the host it is issued for.
        connection.host = "localhost";
        std::string said;
        // The store function collects each result's text into `said` and returns the results to
        // the queue unchanged.
        const archive::SendPass pass = queue->sendDue(
            [&](const std::vector<fs::path>& files) {
                auto results = archive::storeToPacs(connection, files);
                for (const auto& result : results)
                    said += result.text + "\n";
                return results;
            },
            archive::QueueClock::now() + std::chrono::hours(++attempt));
        // After each refused archive: nothing was accepted, the image is still pending, and the
        // archive does not hold it.
        EXPECT_EQ(pass.accepted, 0u);
        EXPECT_EQ(queue->pending().size(), 1u);
        EXPECT_FALSE(archiveHolds(info.sopInstanceUid));
        EXPECT_NE(said.find(peer.said), std::string::npos) << said;
        // Stops this archive before the next iteration starts another one into the same `orthanc`
        // slot.
        orthanc.reset();
    }
}

// DCMTK's storescp over TLS, another implementation of the archive's side,
// requiring the console's certificate as it does by default.
TEST_F(PacsTls, DcmtksStorescpOverTlsTakesTheImageToo)
{
    // storescp listens on the port that closedPort() gives.
    const std::uint16_t port = closedPort();
    fs::create_directories(folder / "received");
    const std::string key = certificate("archive.key").string();
    const std::string cert = certificate("archive.pem").string();
    const std::string ca = certificate("ca.pem").string();
    const std::string into = (folder / "received").string();
    const std::string portText = std::to_string(port);
    // storescp arguments: +tls with key and certificate, +cf with the trusted CA, the AE title
    // STORESCP, -od with the received folder, and the port last. The first entry is argv[0], and
    // the trailing nullptr ends the array as posix_spawnp requires.
    const char* arguments[] = {"storescp", "+tls",       key.c_str(),      cert.c_str(),
                               "+cf",      ca.c_str(),   "-aet",           "STORESCP",
                               "-od",      into.c_str(), portText.c_str(), nullptr};
    // Its refusal of the foreign certificate below goes to its stderr: kept quiet.
    posix_spawn_file_actions_t quiet;
    ::posix_spawn_file_actions_init(&quiet);
    ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t storescp = -1;
    // posix_spawnp looks up storescp on PATH and applies the file actions above, so stdout and
    // stderr go to /dev/null. It returns 0 on success and an error number otherwise.
    const int spawned = ::posix_spawnp(&storescp, "storescp", &quiet, nullptr,
                                       const_cast<char* const*>(arguments), environ);
    ::posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(spawned, 0) << "storescp (Debian's dcmtk) cannot be started";
    // On every way out of the test, including a failed ASSERT below, sends SIGTERM and reaps the
    // child, so storescp never outlives the test.
    const std::unique_ptr<pid_t, void (*)(pid_t*)> stopped(&storescp, [](pid_t* pid) {
        ::kill(*pid, SIGTERM);
        ::waitpid(*pid, nullptr, 0);
    });
    archive::PacsConnection connection;
    connection.host = "127.0.0.1";
    connection.port = port;
    connection.calledAeTitle = "STORESCP";
    connection.timeoutSeconds = 10;
    connection.tls = {true, certificate("console.pem").string(),
                      certificate("console.key").string(), ca, true};
    // Until it listens (10 s at most).
    archive::EchoResult echo;
    // Polls C-ECHO up to 100 times, 100 ms apart, and stops at the first ok answer. `echo` keeps
    // the last result for the failure message.
    for (int i = 0; i < 100 && !(echo = archive::echoPacs(connection)).ok; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(echo.ok) << echo.text;

    writeBytes(folder / "image.dcm", wholeImage(32));
    const auto results = archive::storeToPacs(connection, {folder / "image.dcm"});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, archive::StoreOutcome::Accepted) << results[0].text;
    // storescp wrote exactly one file into the received folder for the one stored image.
    EXPECT_EQ(namesIn(folder / "received").size(), 1u);

    // Swaps in the other console's certificate and key; storescp trusts only ca.pem, so it is
    // expected to refuse the handshake.
    connection.tls.certificate = certificate("other-console.pem").string();
    connection.tls.privateKey = certificate("other-console.key").string();
    echo = archive::echoPacs(connection);
    EXPECT_FALSE(echo.ok);
    EXPECT_NE(echo.text.find("TLS: the archive refused the console's certificate"),
              std::string::npos)
        << echo.text;
}

// Storage commitment over TLS both ways: Orthanc, knowing the console as a
// modality with "UseDicomTls", delivers its report to the console's listener
// over TLS. A peer whose certificate another CA signed is refused there, and
// its report leaves the image awaiting commitment.
TEST_F(PacsTls, TheArchivesCommitmentReportComesOverTlsAndAForeignPeersIsRefused)
{
    // The console's AE title, which the archive knows as a modality with TLS on.
    constexpr const char* kConsoleAe = "VELA_TEST";
    // The console's listener takes the commitment report on this port.
    const std::uint16_t listenPort = closedPort();
    // The modality entry is AE title, port and TLS flag; true matches the "UseDicomTls" setting
    // named above.
    ASSERT_NO_FATAL_FAILURE(startArchive("archive", {{kConsoleAe, listenPort, true}}));
    writeBytes(folder / "image.dcm", wholeImage(32));
    // Stores the image with --commit, asks for commitment and listens on listenPort for the
    // report, all over TLS and with a 20 second timeout.
    const CommandResult sent = run(
        std::string(VELA_FRAME_PATH)
        + " send --commit --to ORTHANC@127.0.0.1:" + std::to_string(orthanc->ports().dicom)
        + " --calling " + kConsoleAe + " --listen " + std::to_string(listenPort)
        + " --timeout 20 --tls --tls-cert " + quoted(certificate("console.pem").string())
        + " --tls-key " + quoted(certificate("console.key").string()) + " --tls-ca "
        + quoted(certificate("ca.pem").string()) + " " + quoted((folder / "image.dcm").string()));
    EXPECT_EQ(sent.status, 0) << sent.out << sent.err;
    // "committed" appears only after the archive's report reached the listener over TLS.
    EXPECT_NE(sent.out.find("1 of 1 file(s) committed"), std::string::npos) << sent.out << sent.err;

    // The archive's certificate from another CA. The sending side trusts both
    // CAs here, so that the image is stored and its commitment asked for; the
    // listener trusts only its own.
    orthanc.reset();
    // The same AE and port, but now the archive presents a certificate signed by the other CA.
    ASSERT_NO_FATAL_FAILURE(startArchive("other-archive", {{kConsoleAe, listenPort, true}}));
    {
        // Concatenates both CA files into one bundle. The inner scope closes the stream, so the
        // file is complete before `sending` uses it.
        std::ofstream both(folder / "both-cas.pem");
        both << std::ifstream(certificate("ca.pem")).rdbuf()
             << std::ifstream(certificate("other-ca.pem")).rdbuf();
    }
    // `sending` trusts both CAs and `listening` only ca.pem, so the refusal can only come from the
    // listener.
    archive::PacsConnection sending = tlsTo();
    sending.callingAeTitle = kConsoleAe;
    sending.tls.trustedCa = (folder / "both-cas.pem").string();
    archive::PacsConnection listening = tlsTo();
    listening.callingAeTitle = kConsoleAe;

    std::mutex mutex;
    std::string log;
    // The worker and the listener both call `note`, possibly from their own threads, so the mutex
    // guards `log`.
    const auto note = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        log += line + "\n";
    };
    std::unique_ptr<archive::SendQueue> queue;
    ASSERT_TRUE(archive::SendQueue::open(folder / "queue", queue).ok());
    archive::DicomImageInfo info;
    ASSERT_TRUE(queue->enqueue(wholeImage(32, 0x7FFF, &info)).ok());
    std::unique_ptr<archive::CommitmentListener> listener;
    // Started before the worker, so a report always has a listener; each report the listener
    // accepts is applied to the queue.
    const archive::Status started = archive::CommitmentListener::start(
        listenPort, listening,
        [&](const archive::CommitmentReport& report) { queue->applyReport(report); }, listener,
        note);
    ASSERT_TRUE(started.ok()) << started.message();
    {
        // The worker runs only while this block lasts. It stores through `sending` and asks for
        // commitment with the same connection.
        archive::SendQueueWorker worker(
            *queue,
            [&](const std::vector<fs::path>& files) {
                return archive::storeToPacs(sending, files);
            },
            note, nullptr,
            [&](const std::string& transaction, const std::vector<archive::SopReference>& images) {
                return archive::requestCommitment(sending, transaction, images);
            });
        // Waits up to 30 s for the listener's refusal of the foreign archive's certificate to
        // appear in the log.
        const bool refused = waitFor(
            [&] {
                std::lock_guard lock(mutex);
                return log.find("was refused: TLS: its certificate is not signed by the trusted CA")
                    != std::string::npos;
            },
            std::chrono::seconds(30));
        // Holds the lock while the failure message reads `log`.
        std::lock_guard lock(mutex);
        EXPECT_TRUE(refused) << log;
    }
    // Stops the listener only after the worker has ended with its block.
    listener.reset();
    EXPECT_TRUE(archiveHolds(info.sopInstanceUid));
    const auto pending = queue->pending();
    ASSERT_EQ(pending.size(), 1u);
    // The image was stored, but its report was refused, so it stays queued and awaiting
    // commitment.
    EXPECT_EQ(pending[0].state, archive::ImageState::AwaitingCommitment);
}

} // namespace
