// Rejection against a real archive (the shared Orthanc on loopback): the
// note of a stored image arrives and names it; an image rejected while it
// waits in the send queue never arrives; `vela-frame reject` exit statuses.
#include <gtest/gtest.h>

#include <regex>

#include <dcmtk/dcmdata/dcdeftag.h>

#include "archive_io/pacs_client.h"
#include "archive_io/queue_withdraw.h"
#include "archive_io/reject_log.h"
#include "fixture_state.h"
#include "http_get.h"
#include "test_support.h"

using namespace archive_test;
using orthanc_test::httpRequest;

namespace {

// Each test talks to the shared Orthanc and fails at once when it cannot be had. `archive` calls
// in with Orthanc's AE title and a 10-second time-out, and `folder` is fresh scratch space.
class PacsReject : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!orthanc_test::sharedOrthanc(ports, why))
            FAIL() << why;
        archive.host = "127.0.0.1";
        archive.port = ports.dicom;
        archive.calledAeTitle = "ORTHANC";
        archive.timeoutSeconds = 10;
    }
    // The archive's copy of an instance, or false when it has none.
    bool fetch(const std::string& sopInstanceUid, const fs::path& file)
    {
        // Orthanc's lookup takes the bare UID as its body and answers with JSON whose first "ID"
        // string names the instance. Without a 200 and that ID, there is no copy.
        const auto lookup = httpRequest(ports.http, "POST", "/tools/lookup", sopInstanceUid);
        std::smatch id;
        if (lookup.status != 200
            || !std::regex_search(lookup.body, id, std::regex("\"ID\"\\s*:\\s*\"([^\"]+)\"")))
            return false;
        const auto content = httpRequest(ports.http, "GET", "/instances/" + id[1].str() + "/file");
        // The body is written even when the GET fails, so the return value, not the file's
        // existence, says whether a copy was fetched.
        writeBytes(file, std::vector<std::uint8_t>(content.body.begin(), content.body.end()));
        return content.status == 200;
    }
    // The AET@HOST:PORT option for the shared archive, with a leading space so it can be
    // concatenated into a command.
    std::string to() const { return " --to ORTHANC@127.0.0.1:" + std::to_string(ports.dicom); }

    orthanc_test::OrthancPorts ports;
    archive::PacsConnection archive;
    ScratchFolder folder;
};

} // namespace

TEST_F(PacsReject, TheNoteOfAStoredImageArrivesAndNamesIt)
{
    archive::DicomImageInfo info;
    writeBytes(folder / "image.dcm", wholeImage(16, 0x7FFF, &info));
    // The image must already be in the archive, so the note can be checked against a study the
    // archive holds.
    const auto stored = archive::storeToPacs(archive, {folder / "image.dcm"});
    ASSERT_EQ(stored.front().outcome, archive::StoreOutcome::Accepted) << stored.front().text;

    const CommandResult sent = run(std::string(VELA_FRAME_PATH) + " reject --reason patient-motion"
                                   + to() + " " + quoted((folder / "image.dcm").string()));
    ASSERT_EQ(sent.status, 0) << sent.out << sent.err;
    std::smatch note;
    // The command prints the note's SOP Instance UID, which is then used to fetch the note back.
    ASSERT_TRUE(std::regex_search(sent.out, note, std::regex("rejection note ([0-9.]+) names ")))
        << sent.out;

    ASSERT_TRUE(fetch(note[1].str(), folder / "note.dcm"));
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile((folder / "note.dcm").c_str()).good());
    DcmDataset& d = *file.getDataset();
    EXPECT_EQ(textOf(d, DCM_Modality), "KO");
    EXPECT_EQ(textOf(d, DCM_StudyInstanceUID), info.studyInstanceUid);
    DcmItem *title = nullptr, *image = nullptr, *reference = nullptr;
    ASSERT_TRUE(d.findAndGetSequenceItem(DCM_ConceptNameCodeSequence, title).good());
    EXPECT_EQ(textOf(*title, DCM_CodeValue), "113001");
    EXPECT_EQ(textOf(*title, DCM_CodingSchemeDesignator), "DCM");
    // An item index of -1 takes the content sequence's last item, which must reference the stored
    // image.
    ASSERT_TRUE(d.findAndGetSequenceItem(DCM_ContentSequence, image, -1).good());
    ASSERT_TRUE(image->findAndGetSequenceItem(DCM_ReferencedSOPSequence, reference).good());
    EXPECT_EQ(textOf(*reference, DCM_ReferencedSOPInstanceUID), info.sopInstanceUid);
}

TEST_F(PacsReject, AnImageRejectedWhileQueuedNeverReachesTheArchive)
{
    std::unique_ptr<archive::SendQueue> queue;
    ASSERT_TRUE(archive::SendQueue::open(folder / "queue", queue).ok());
    archive::DicomImageInfo kept, rejected;
    std::string rejectedName;
    // The rejected image is queued first and its file name kept, since withdraw needs both the
    // name and the UID.
    ASSERT_TRUE(queue->enqueue(wholeImage(16, 0x7FFF, &rejected), &rejectedName).ok());
    ASSERT_TRUE(queue->enqueue(wholeImage(16, 0x7FFF, &kept)).ok());

    archive::QueueWithdrawal withdrawal(folder / "queue", folder / "withdrawn");
    EXPECT_EQ(withdrawal.withdraw(rejectedName, rejected.sopInstanceUid).outcome,
              archive::Withdrawal::Withdrawn);
    // guard wraps the store callback. After one pass, only the kept image was accepted and nothing
    // is left pending, so the withdrawn file was neither sent nor left in the queue.
    const archive::SendPass pass =
        queue->sendDue(withdrawal.guard([this](const std::vector<fs::path>& files) {
            return archive::storeToPacs(archive, files);
        }),
                       archive::QueueClock::now());
    EXPECT_EQ(pass.accepted, 1u);
    EXPECT_TRUE(queue->pending().empty());
    EXPECT_TRUE(fetch(kept.sopInstanceUid, folder / "kept.dcm"));
    EXPECT_FALSE(fetch(rejected.sopInstanceUid, folder / "rejected.dcm"));
}

TEST_F(PacsReject, CommandLineExitStatusSaysWhetherTheNoteWasStored)
{
    writeBytes(folder / "image.dcm", wholeImage(16));
    // 600 bytes of one value, not a DICOM file: reject refuses it as an image and --list refuses
    // it as a log.
    writeBytes(folder / "raw.dcm", std::vector<std::uint8_t>(600, 7));
    const fs::path log = folder / "Rejected" / archive::kRejectLogName;
    // Seeds a reject log with one entry, so that --list has a positioning line to print.
    ASSERT_TRUE(archive::appendRejectEntry(
                    log,
                    {"2026-03-02T14:05:09+0100", "ACC-1", archive::RejectReason::Positioning, "",
                     "jdoe", "radiographer", "1.2", "1.2.3", "1.2.3.4", archive::kRejectNoteSent})
                    .ok());
    const std::string image = " " + quoted((folder / "image.dcm").string());
    const std::string closed = " --to ORTHANC@127.0.0.1:" + std::to_string(closedPort());
    // Exit 0 when the note is stored or the list is printed, 1 when sending, reading or the file
    // itself fails, and 2 for bad arguments. Each case also names a text its output must contain.
    const CommandCase cases[] = {
        {"reject --reason artefact" + to() + image, 0, "rejection note"},
        {"reject --reason other --text 'grid lines'" + to() + image, 0, "rejection note"},
        {"reject --reason artefact" + closed + " --timeout 3" + image, 1, "could not send"},
        {"reject --reason artefact" + to() + " " + quoted((folder / "raw.dcm").string()), 1,
         "cannot be rejected"},
        {"reject --reason artefact" + to() + " " + quoted((folder / "none.dcm").string()), 1,
         "cannot read"},
        {"reject --reason blurry" + to() + image, 2, "unknown reason 'blurry'"},
        {"reject --reason other" + to() + image, 2, "needs a text"},
        {"reject --reason artefact" + image, 2, "--to AET@HOST:PORT is needed"},
        {"reject --reason artefact" + to() + image + image, 2, "exactly one FILE.dcm"},
        {"reject --reason artefact" + to() + " --timeout 0" + image, 2, "--timeout"},
        {"reject --list " + quoted(log.string()), 0, "\tpositioning\t"},
        {"reject --list " + quoted((folder / "raw.dcm").string()), 1, "not a reject log"},
    };
    expectCommandsSay(VELA_FRAME_PATH, cases);
}
