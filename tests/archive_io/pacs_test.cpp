// Against a real archive: Orthanc on loopback (the ctest fixture's, or one of
// the test's own where the test stops and starts it). C-ECHO, C-STORE read
// back through Orthanc's REST interface, the queue across an archive outage,
// and vela-frame send / echo.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <regex>
#include <thread>

#include <dcmtk/dcmdata/dcdeftag.h>

#include "archive_io/dicom_export.h"
#include "archive_io/pacs_client.h"
#include "archive_io/send_queue.h"
#include "archive_io/send_queue_worker.h"
#include "fixture_state.h"
#include "http_get.h"
#include "orthanc_server.h"
#include "test_support.h"

using namespace archive_test;
using namespace std::chrono_literals;
using orthanc_test::httpRequest;

namespace {

// TLS without certificates of its own and without verifying the archive.
archive::PacsConnection overTls(archive::PacsConnection connection)
{
    // Works on a copy, so the connection passed in keeps its own TLS settings.
    connection.tls.enabled = true;
    connection.tls.verifyPeer = false;
    return connection;
}

// "Key" : "value" in Orthanc's JSON.
std::string jsonValue(const std::string& json, const std::string& key)
{
    std::smatch match;
    // Matches only string values, and the key goes into the pattern as it is. The first match
    // wins; a missing key gives an empty string, which the tests read as absence.
    const std::regex pattern("\"" + key + "\"\\s*:\\s*\"([^\"]*)\"");
    return std::regex_search(json, match, pattern) ? match[1].str() : std::string();
}

// The archive's copy of an instance, fetched through REST into `file`.
bool fetchInstance(std::uint16_t httpPort, const std::string& sopInstanceUid, const fs::path& file,
                   std::string& simplifiedTags)
{
    // Three REST calls: the lookup turns the UID into Orthanc's instance id, and two GETs then
    // fetch the stored file and its simplified tags as JSON.
    const auto lookup = httpRequest(httpPort, "POST", "/tools/lookup", sopInstanceUid);
    const std::string id = jsonValue(lookup.body, "ID");
    if (lookup.status != 200 || id.empty())
        return false;
    const auto content = httpRequest(httpPort, "GET", "/instances/" + id + "/file");
    simplifiedTags = httpRequest(httpPort, "GET", "/instances/" + id + "/simplified-tags").body;
    writeBytes(file, std::vector<std::uint8_t>(content.body.begin(), content.body.end()));
    // Only the file's GET status decides the result; the tags are fetched whatever that status is.
    return content.status == 200;
}

std::vector<std::uint8_t> encodedImage(archive::DicomImageInfo& info, int side)
{
    const auto pixels = testPixels(side, side, 15);
    // EXPECT rather than ASSERT, since this function returns a value: a failure still marks the
    // test, and the bytes may then be empty. info is completed in place, so the caller gets its
    // UIDs.
    EXPECT_TRUE(archive::completeDicomImageInfo(info).ok());
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(archive::encodeDicom({pixels, side, side}, info, bytes).ok());
    return bytes;
}

// Each test fails at set-up when the shared Orthanc cannot be had.
class Pacs : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!orthanc_test::sharedOrthanc(ports, why))
            FAIL() << why;
    }

    orthanc_test::OrthancPorts ports;
    ScratchFolder folder;
};

TEST_F(Pacs, EchoAnswersOnlyForTheArchivesOwnTitle)
{
    // Each case names the connection, whether echo must succeed, and a text its answer must
    // contain.
    const struct {
        const char* name;
        archive::PacsConnection connection;
        bool ok;
        const char* text;
    } cases[] = {
        {"the archive", connectionTo(ports.dicom), true, "answers (C-ECHO)"},
        {"a wrong AE title", connectionTo(ports.dicom, "NOT_ORTHANC"), false, "does not answer"},
        {"a closed port", connectionTo(closedPort()), false, "does not answer"},
        {"no archive set", connectionTo(ports.dicom, ""), false, "cannot test"},
        {"TLS to an archive without it", overTls(connectionTo(ports.dicom)), false,
         "TLS: no TLS connection could be made"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        const archive::EchoResult result = archive::echoPacs(c.connection);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_NE(result.text.find(c.text), std::string::npos) << result.text;
        // Every case, failing ones included, must finish within 10 seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    }
}

TEST_F(Pacs, TheArchiveHoldsThePixelsAndAttributesThatWereStored)
{
    const auto pixels = correctedFrame();
    std::vector<fs::path> files;
    std::vector<archive::DicomImageInfo> infos;
    // One image per presentation intent, so the stored SOP class can be checked for each one.
    for (const auto intent : {archive::PresentationIntent::ForPresentation,
                              archive::PresentationIntent::ForProcessing}) {
        archive::DicomImageInfo info = completedInfo();
        info.intent = intent;
        files.push_back(folder / ("image" + std::to_string(files.size()) + ".dcm"));
        ASSERT_TRUE(archive::exportDicom({pixels, 3072, 3072}, info, files.back()).ok());
        infos.push_back(info);
    }
    const auto results = archive::storeToPacs(connectionTo(ports.dicom), files);
    ASSERT_EQ(results.size(), 2u);
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(files[i].filename().string());
        EXPECT_EQ(results[i].outcome, archive::StoreOutcome::Accepted) << results[i].text;
        EXPECT_EQ(results[i].status, 0);
        EXPECT_NE(results[i].text.find("stored " + files[i].filename().string()),
                  std::string::npos);

        std::string tags;
        // The same back.dcm is overwritten for each image.
        ASSERT_TRUE(fetchInstance(ports.http, infos[i].sopInstanceUid, folder / "back.dcm", tags));
        EXPECT_EQ(jsonValue(tags, "PatientName"), "Doe^Jane");
        EXPECT_EQ(jsonValue(tags, "Modality"), "DX");
        DcmFileFormat back;
        ASSERT_TRUE(back.loadFile((folder / "back.dcm").c_str()).good());
        DcmDataset& d = *back.getDataset();
        // The SOP class read back must be the one sopClassUidFor gives for the image's intent.
        EXPECT_EQ(textOf(d, DCM_SOPClassUID), archive::sopClassUidFor(infos[i].intent));
        EXPECT_EQ(textOf(d, DCM_SOPInstanceUID), infos[i].sopInstanceUid);
        EXPECT_EQ(textOf(d, DCM_StudyInstanceUID), infos[i].studyInstanceUid);
        EXPECT_EQ(textOf(d, DCM_SeriesInstanceUID), infos[i].seriesInstanceUid);
        EXPECT_EQ(textOf(d, DCM_PatientID), "P-0042");
        EXPECT_EQ(textOf(d, DCM_BitsStored), "15");
        EXPECT_EQ(textOf(d, DCM_FieldOfViewRotation), "90");
        // Every pixel must come back exactly as it was exported.
        EXPECT_TRUE(pixelsOf(d) == pixels);
    }
}

TEST_F(Pacs, EachFileGetsItsOwnAnswer)
{
    archive::DicomImageInfo info;
    writeBytes(folder / "good.dcm", encodedImage(info, 32));
    writeBytes(folder / "raw.dcm", std::vector<std::uint8_t>(2048, 7));
    // Results come back one per file, in the order given, whatever fails. The raw bytes are
    // Damaged, the absent file is Unreadable, and the good file after both is still Accepted.
    const auto results =
        archive::storeToPacs(connectionTo(ports.dicom),
                             {folder / "raw.dcm", folder / "missing.dcm", folder / "good.dcm"});
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].outcome, archive::StoreOutcome::Damaged);
    EXPECT_EQ(results[1].outcome, archive::StoreOutcome::Unreadable);
    EXPECT_EQ(results[2].outcome, archive::StoreOutcome::Accepted) << results[2].text;
    EXPECT_NE(results[0].text.find("raw.dcm"), std::string::npos) << results[0].text;

    const auto unreachable =
        archive::storeToPacs(connectionTo(closedPort()), {folder / "good.dcm"});
    ASSERT_EQ(unreachable.size(), 1u);
    EXPECT_EQ(unreachable[0].outcome, archive::StoreOutcome::NotSent);
    EXPECT_NE(unreachable[0].text.find("could not send good.dcm"), std::string::npos)
        << unreachable[0].text;
}

// The console's queue worker against the archive, with a queue folder that
// holds each hostile thing at once: it neither crashes nor hangs, sends no
// damaged image, follows no link, and delivers every whole image once.
TEST_F(Pacs, AQueueSeededWithHostileFilesStillDeliversEachGoodImageOnce)
{
    const fs::path q = folder / "queue";
    // A trash folder with an image inside, which must be left where it is and never sent.
    fs::create_directories(q / ".Trash-1000" / "files");
    writeBytes(q / ".Trash-1000" / "files" / "000000000009.dcm", wholeImage(8));
    // A text file, the one thing the queue must report as a note.
    writeBytes(q / "notes.txt", {'h', 'i'});
    std::vector<std::string> good;
    const auto seed = [&](const char* name) {
        archive::DicomImageInfo info;
        writeBytes(q / name, wholeImage(32, 0x7FFF, &info));
        good.push_back(info.sopInstanceUid);
    };
    // Numbered as the queue names its images: 1 and 6 are whole, 2 nests 20000 deep, 3 is cut 64
    // bytes short, 4 is a FIFO and 5 is a link to an image outside the queue.
    seed("000000000001.dcm");
    writeBytes(q / "000000000002.dcm", nestedImage(20000));
    std::vector<std::uint8_t> cut = wholeImage(32);
    cut.resize(cut.size() - 64);
    writeBytes(q / "000000000003.dcm", cut);
    ASSERT_EQ(::mkfifo((q / "000000000004.dcm").c_str(), 0600), 0);
    archive::DicomImageInfo outside;
    writeBytes(folder / "outside.dcm", wholeImage(32, 0x7FFF, &outside));
    fs::create_symlink(folder / "outside.dcm", q / "000000000005.dcm");
    seed("000000000006.dcm");

    std::unique_ptr<archive::SendQueue> queue;
    ASSERT_TRUE(archive::SendQueue::open(q, queue).ok());
    // Exactly one note is found on open.
    EXPECT_EQ(queue->notes().size(), 1u);
    std::mutex mutex;
    std::vector<std::string> lines;
    {
        archive::SendQueueWorker worker(
            *queue,
            [&](const std::vector<fs::path>& files) {
                return archive::storeToPacs(connectionTo(ports.dicom), files);
            },
            [&](const std::string& line) {
                // Lines are pushed under the mutex, as they come from the worker's callback while
                // the test is polling.
                std::lock_guard lock(mutex);
                lines.push_back(line);
            });
        archive::DicomImageInfo later;
        // Queued after the worker exists; the checks below expect it stored as 000000000007.dcm,
        // the number after the seeded names.
        ASSERT_TRUE(queue->enqueue(wholeImage(32, 0x7FFF, &later)).ok());
        good.push_back(later.sopInstanceUid);
        worker.wake();
        // Polls up to 300 × 100 ms, 30 seconds. Leaving the block destroys the worker before the
        // checks below.
        for (int i = 0; i < 300 && !queue->pending().empty(); ++i)
            std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(queue->pending().empty());
    std::string log;
    for (const auto& line : lines)
        log += line + "\n";
    for (const char* sent : {"000000000001.dcm", "000000000006.dcm", "000000000007.dcm"}) {
        const std::string stored = "stored " + std::string(sent);
        const std::size_t first = log.find(stored);
        EXPECT_NE(first, std::string::npos) << log;
        // Searching again from one past the first hit must find no second store of the same file.
        EXPECT_EQ(log.find(stored, first + 1), std::string::npos) << log; // once only
    }
    // Every whole image, the two seeded and the later one, must be in the archive.
    for (const std::string& uid : good) {
        const auto lookup = httpRequest(ports.http, "POST", "/tools/lookup", uid);
        EXPECT_EQ(jsonValue(lookup.body, "Type"), "Instance") << uid;
    }
    // The link's target never went: it is not the queue's.
    EXPECT_EQ(
        jsonValue(httpRequest(ports.http, "POST", "/tools/lookup", outside.sopInstanceUid).body,
                  "Type"),
        "");
    // The nested and the cut files are moved to rejected, while the FIFO, the link and the trash
    // file stay untouched.
    EXPECT_EQ(namesIn(q / "rejected"),
              (std::vector<std::string>{"000000000002.dcm", "000000000003.dcm"}));
    EXPECT_TRUE(fs::is_fifo(q / "000000000004.dcm"));
    EXPECT_TRUE(fs::is_symlink(q / "000000000005.dcm"));
    EXPECT_TRUE(fs::exists(q / ".Trash-1000" / "files" / "000000000009.dcm"));
}

TEST_F(Pacs, CommandLineExitStatusSaysWhetherTheArchiveTookEverything)
{
    archive::DicomImageInfo first, second;
    // Two whole images, a text file, a file short by 2 bytes, one nested 20000 deep and a FIFO.
    writeBytes(folder / "a.dcm", encodedImage(first, 16));
    writeBytes(folder / "b.dcm", encodedImage(second, 16));
    writeBytes(folder / "c.txt", {'h', 'i'});
    std::vector<std::uint8_t> cut = wholeImage(16);
    cut.resize(cut.size() - 2);
    writeBytes(folder / "cut.dcm", cut);
    writeBytes(folder / "deep.dcm", nestedImage(20000));
    ASSERT_EQ(::mkfifo((folder / "fifo.dcm").c_str(), 0600), 0);
    const std::string to = " --to ORTHANC@127.0.0.1:" + std::to_string(ports.dicom);
    const std::string closed = " --to ORTHANC@127.0.0.1:" + std::to_string(closedPort());
    const std::string a = " " + quoted((folder / "a.dcm").string());
    const std::string b = " " + quoted((folder / "b.dcm").string());
    const std::string c = " " + quoted((folder / "c.txt").string());
    const auto file = [&](const char* name) { return " " + quoted((folder / name).string()); };
    // Exit 0 when the archive answers or takes every file, 1 when any file is not accepted or the
    // archive does not answer, and 2 for bad arguments.
    const CommandCase cases[] = {
        {"echo" + to, 0, "answers (C-ECHO)"},
        {"echo" + to + " --calling WARD_7", 0, "answers"},
        {"echo" + closed + " --timeout 3", 1, "does not answer"},
        {"send" + to + a + b, 0, "2 of 2 file(s) accepted"},
        {"send" + to + a + c, 1, "1 of 2 file(s) accepted"},
        {"send" + closed + a, 1, "0 of 1 file(s) accepted"},
        // Never sent, never a crash or a wait: a file cut short, one nested
        // past DCMTK's stack, a FIFO.
        {"send" + to + file("cut.dcm") + a, 1, "cut.dcm: the file ends early"},
        {"send" + to + file("deep.dcm"), 1, "deep.dcm: sequences are nested more than 32 deep"},
        {"send" + to + file("fifo.dcm"), 1, "fifo.dcm: is a FIFO"},
        {"send" + to, 2, "at least one FILE.dcm"},
        {"send --to ORTHANC@127.0.0.1" + a, 2, "is not AET@HOST:PORT"},
        {"echo" + to + " --calling TOO_LONG_FOR_AN_AE", 2, "calling AE title"},
        {"echo" + to + " --timeout 0", 2, "time-out"},
    };
    expectCommandsSay(VELA_FRAME_PATH, cases);
}

// An archive that takes the connection and then says nothing: every call
// gives up after the connection's time-out.
TEST(ArchiveLink, ASilentArchiveIsGivenUpAfterTheTimeOut)
{
    // SilentArchive takes the connection and never answers.
    SilentArchive silent;
    archive::PacsConnection connection = connectionTo(silent.port());
    // With a 1-second time-out, echo and store together must give up well within 10 seconds.
    connection.timeoutSeconds = 1;

    ScratchFolder folder;
    archive::DicomImageInfo info;
    writeBytes(folder / "a.dcm", encodedImage(info, 16));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(archive::echoPacs(connection).ok);
    const auto stored = archive::storeToPacs(connection, {folder / "a.dcm"});
    EXPECT_EQ(stored.front().outcome, archive::StoreOutcome::NotSent);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

// A closing console asks the worker to stop and, once it has waited long
// enough, cuts the send under way: the socket is shut down mid-image and the
// image stays queued.
TEST(SendStop, CutsASendUnderWayShortAndTheImageStaysQueued)
{
    // SlowArchive reads the image slowly, so a send is still under way when the stop comes.
    SlowArchive slow;
    ScratchFolder folder;
    std::unique_ptr<archive::SendQueue> queue;
    ASSERT_TRUE(archive::SendQueue::open(folder / "queue", queue).ok());
    // A frame of kFrameSide square; the check below needs the archive to have read less than all
    // of it.
    const std::vector<std::uint8_t> image = wholeImage(archive::kFrameSide);
    ASSERT_TRUE(queue->enqueue(image).ok());
    // The same SendStop goes to the worker and into each storeToPacs call, so cutNow reaches the
    // send under way.
    auto stop = std::make_shared<archive::SendStop>();
    archive::PacsConnection connection = connectionTo(slow.port(), "SLOW");
    {
        archive::SendQueueWorker worker(
            *queue,
            [&](const std::vector<fs::path>& files) {
                return archive::storeToPacs(connection, files, stop.get());
            },
            [](const std::string&) {}, stop);
        // Waits up to 600 × 50 ms, 30 seconds, for the archive to read its first bytes, so the cut
        // lands mid-image.
        for (int i = 0; i < 600 && slow.bytesRead() == 0; ++i)
            std::this_thread::sleep_for(50ms);
        ASSERT_GT(slow.bytesRead(), 0u);
        // The stop is asked first and the cut follows, as a closing console does; the worker is
        // then destroyed at the end of the block.
        worker.requestStop();
        stop->cutNow();
    }
    for (int i = 0; i < 100 && !slow.closed(); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(slow.closed());
    // Fewer bytes read than the image holds shows the send was cut short. The image file must
    // still be the queue's only entry beside its lock.
    EXPECT_LT(slow.bytesRead(), image.size());
    EXPECT_EQ(queue->pending().size(), 1u);
    EXPECT_EQ(namesIn(folder / "queue"),
              (std::vector<std::string>{"000000000001.dcm", "queue.lock"}));
}

TEST(PacsOutage, ImagesQueuedWhileTheArchiveIsDownArriveWhenItIsBack)
{
    ScratchFolder folder;
    std::string error;
    // Its own Orthanc, not the shared one, since this test stops it.
    auto orthanc = orthanc_test::OrthancServer::start(folder / "orthanc", {}, false, error);
    ASSERT_TRUE(orthanc) << error;
    const orthanc_test::OrthancPorts ports = orthanc->ports();
    const archive::PacsConnection connection = connectionTo(ports.dicom);

    std::unique_ptr<archive::SendQueue> queue;
    ASSERT_TRUE(archive::SendQueue::open(folder / "queue", queue, {100ms, 400ms, 1}).ok());
    std::vector<std::string> uids;
    for (int i = 0; i < 4; ++i) {
        archive::DicomImageInfo info;
        ASSERT_TRUE(queue->enqueue(encodedImage(info, 64)).ok());
        uids.push_back(info.sopInstanceUid);
    }

    // The archive goes down right after taking the first image.
    int calls = 0;
    // Stops the archive once the first store call returns, so the later images meet a closed port.
    const auto storeThenFail = [&](const std::vector<fs::path>& files) {
        auto results = archive::storeToPacs(connection, files);
        if (++calls == 1)
            orthanc->stop();
        return results;
    };
    const archive::SendPass pass = queue->sendDue(storeThenFail, archive::QueueClock::now());
    // One accepted and three kept means the first call carried a single image, and the other three
    // were kept for later.
    EXPECT_EQ(pass.accepted, 1u);
    EXPECT_EQ(pass.kept, 3u);
    ASSERT_EQ(queue->pending().size(), 3u);

    // Back on the same ports with the same storage; the worker's retries get
    // the rest through.
    orthanc = orthanc_test::OrthancServer::start(folder / "orthanc", ports, false, error);
    // The restart passed the first start's ports, so `connection` and `ports.http` still point at
    // the archive.
    ASSERT_TRUE(orthanc) << error;
    {
        archive::SendQueueWorker worker(
            *queue,
            [&](const std::vector<fs::path>& files) {
                return archive::storeToPacs(connection, files);
            },
            [](const std::string&) {});
        // Up to 30 seconds for the retries; the worker is destroyed before the checks.
        for (int i = 0; i < 300 && !queue->pending().empty(); ++i)
            std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(queue->pending().empty());
    // All four UIDs must be in the archive: the one stored before the outage and the three sent
    // after it.
    for (const std::string& uid : uids) {
        const auto lookup = httpRequest(ports.http, "POST", "/tools/lookup", uid);
        EXPECT_EQ(jsonValue(lookup.body, "Type"), "Instance") << uid;
    }
}

} // namespace
