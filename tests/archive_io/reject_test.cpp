// Rejecting an image: the rejection note names the image in the image's
// study, the reject log keeps one line a rejection (owner-only), and a queued
// image taken out of the send queue is never sent, also when the worker is
// sending it at that moment.
#include <fstream>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>

#include "archive_io/dicom_file_check.h"
#include "archive_io/queue_withdraw.h"
#include "archive_io/reject_log.h"
#include "archive_io/rejection_note.h"
#include "archive_io/uid.h"
#include "test_support.h"

using namespace archive_test;
using namespace std::chrono_literals;
using archive::RejectReason;

namespace {

// Writes the bytes to `scratch` and loads them with DCMTK. A failed load counts as a test failure,
// but the (empty) file format is still returned.
DcmFileFormat parsed(const std::vector<std::uint8_t>& bytes, const fs::path& scratch)
{
    writeBytes(scratch, bytes);
    DcmFileFormat file;
    EXPECT_TRUE(file.loadFile(scratch.c_str()).good());
    return file;
}

// The code value of the first item of `sequence` in `item`.
std::string codeIn(DcmItem& item, const DcmTagKey& sequence)
{
    DcmItem* code = nullptr;
    // Returns empty when the sequence or its first item is missing; tests use this for "no code".
    return item.findAndGetSequenceItem(sequence, code, 0).good() && code != nullptr
        ? textOf(*code, DCM_CodeValue)
        : std::string();
}

// Builds an 8-unit whole image with wholeImage and reads the details a rejection needs. `info`,
// when given, receives the image's UIDs and patient data.
archive::RejectedImage rejectedImage(archive::DicomImageInfo* info = nullptr)
{
    archive::RejectedImage image;
    const archive::Status read = archive::readRejectedImage(wholeImage(8, 0x7FFF, info), image);
    EXPECT_TRUE(read.ok()) << read.message();
    return image;
}

} // namespace

TEST(RejectionNote, NamesTheImageInItsStudyWithTheCodedReason)
{
    ScratchFolder folder;
    archive::DicomImageInfo info;
    const archive::RejectedImage image = rejectedImage(&info);
    // Each case gives a reason and its optional text, the expected title-modifier code and the
    // expected words. The words are the reason's name, followed by ": " and the text when there is
    // one; for example, UnderExposure with "clipped lungs" gives "Under-exposure: clipped lungs".
    // WrongPatient and Other carry no modifier.
    const struct {
        RejectReason reason;
        const char* text;
        const char* modifier; // the title modifier's code, "" for none
        const char* words;
    } cases[] = {
        {RejectReason::Positioning, "", "111209", "Positioning"},
        {RejectReason::PatientMotion, "", "111210", "Patient motion"},
        {RejectReason::Artefact, "", "111207", "Artefact"},
        {RejectReason::OverExposure, "", "111212", "Over-exposure"},
        {RejectReason::UnderExposure, "clipped lungs", "111211", "Under-exposure: clipped lungs"},
        {RejectReason::WrongPatient, "", "", "Wrong patient"},
        {RejectReason::Other, "grid lines", "", "Other: grid lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        std::vector<std::uint8_t> bytes;
        std::string noteUid;
        // `noteUid` receives the SOP Instance UID of the note itself.
        const archive::Status made = archive::encodeRejectionNote(
            image, {c.reason, c.text}, archive::kDefaultUidRoot, bytes, &noteUid);
        ASSERT_TRUE(made.ok()) << made.message();
        // The queue and the C-STORE take it, though it holds no pixels.
        archive::WholeImageInfo whole;
        // The whole-image check accepts the note even though it has no pixels; its class is Key
        // Object Selection, and its instance UID equals noteUid.
        ASSERT_TRUE(archive::checkWholeImage(bytes, &whole).ok());
        EXPECT_EQ(whole.sopClass, UID_KeyObjectSelectionDocumentStorage);
        EXPECT_EQ(whole.sopInstance, noteUid);

        DcmFileFormat file = parsed(bytes, folder / "note.dcm");
        DcmDataset& d = *file.getDataset();
        // Patient and study are copied from the image, while the series UID is new and differs
        // from the image's series.
        EXPECT_EQ(textOf(d, DCM_Modality), "KO");
        EXPECT_EQ(textOf(d, DCM_PatientName), info.patientName);
        EXPECT_EQ(textOf(d, DCM_PatientID), info.patientId);
        EXPECT_EQ(textOf(d, DCM_StudyInstanceUID), info.studyInstanceUid);
        EXPECT_NE(textOf(d, DCM_SeriesInstanceUID), info.seriesInstanceUid);
        EXPECT_EQ(codeIn(d, DCM_ConceptNameCodeSequence), "113001");

        // Follows the evidence path study, then series, then SOP, taking the first item at each
        // level.
        DcmItem *study = nullptr, *series = nullptr, *evidence = nullptr;
        ASSERT_TRUE(
            d.findAndGetSequenceItem(DCM_CurrentRequestedProcedureEvidenceSequence, study).good());
        EXPECT_EQ(textOf(*study, DCM_StudyInstanceUID), info.studyInstanceUid);
        ASSERT_TRUE(study->findAndGetSequenceItem(DCM_ReferencedSeriesSequence, series).good());
        EXPECT_EQ(textOf(*series, DCM_SeriesInstanceUID), info.seriesInstanceUid);
        ASSERT_TRUE(series->findAndGetSequenceItem(DCM_ReferencedSOPSequence, evidence).good());
        EXPECT_EQ(textOf(*evidence, DCM_ReferencedSOPClassUID), image.sopClassUid);
        EXPECT_EQ(textOf(*evidence, DCM_ReferencedSOPInstanceUID), info.sopInstanceUid);

        // Content: [modifier,] the reason in words, the image.
        std::vector<DcmItem*> content;
        // Fetches ContentSequence items by index, using the number collected so far (0, 1, 2, …),
        // and stops at the first index that fails.
        for (DcmItem* item = nullptr;
             d.findAndGetSequenceItem(DCM_ContentSequence, item, int(content.size())).good();)
            content.push_back(item);
        // Three content items when a modifier is expected, two otherwise.
        ASSERT_EQ(content.size(), *c.modifier != '\0' ? 3u : 2u);
        if (*c.modifier != '\0') {
            EXPECT_EQ(codeIn(*content[0], DCM_ConceptCodeSequence), c.modifier);
        }
        // Whether or not a modifier is present, the words are the second-to-last item and the
        // image reference is the last.
        DcmItem& words = *content[content.size() - 2];
        EXPECT_EQ(codeIn(words, DCM_ConceptNameCodeSequence), "113012");
        EXPECT_EQ(textOf(words, DCM_TextValue), c.words);
        DcmItem* named = nullptr;
        ASSERT_TRUE(
            content.back()->findAndGetSequenceItem(DCM_ReferencedSOPSequence, named).good());
        EXPECT_EQ(textOf(*content.back(), DCM_ValueType), "IMAGE");
        EXPECT_EQ(textOf(*named, DCM_ReferencedSOPInstanceUID), info.sopInstanceUid);

#ifdef DCIODVFY_PATH
        // Only when the build defines the dciodvfy path is the note also validated by it; the
        // report must name the Key Object Selection IOD and contain no "Error".
        const CommandResult check =
            run(std::string(DCIODVFY_PATH) + " " + quoted((folder / "note.dcm").string()));
        const std::string report = check.out + check.err;
        EXPECT_NE(report.find("KeyObjectSelectionDocument"), std::string::npos) << report;
        EXPECT_EQ(report.find("Error"), std::string::npos) << report;
#endif
    }
}

TEST(RejectionNote, RefusesWhatCannotBeANote)
{
    const archive::RejectedImage good = rejectedImage();
    // Variants of a valid image: one with a Latin-1 character set and one with an empty SOP
    // Instance UID.
    archive::RejectedImage latin = good;
    latin.specificCharacterSet = "ISO_IR 100";
    archive::RejectedImage noUid = good;
    noUid.sopInstanceUid.clear();
    const struct {
        const char* name;
        archive::RejectedImage image;
        archive::Rejection rejection;
        const char* message;
    } cases[] = {
        {"other without words", good, {RejectReason::Other, ""}, "needs a text"},
        {"a line break", good, {RejectReason::Artefact, "a\nb"}, "control character"},
        {"too long", good, {RejectReason::Artefact, std::string(257, 'x')}, "longer than"},
        {"words the image's characters cannot hold",
         latin,
         {RejectReason::Other, "Schräg"},
         "character set ISO_IR 100"},
        {"an image without its UID", noUid, {RejectReason::Positioning, ""}, "no valid SOP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // `bytes` starts non-empty, so the check below proves that a failed encode clears it.
        std::vector<std::uint8_t> bytes{1};
        const archive::Status made =
            archive::encodeRejectionNote(c.image, c.rejection, archive::kDefaultUidRoot, bytes);
        EXPECT_FALSE(made.ok());
        EXPECT_NE(made.message().find(c.message), std::string::npos) << made.message();
        // A refused note leaves no bytes behind, not a partial file.
        EXPECT_TRUE(bytes.empty());
    }
    archive::RejectedImage image;
    // 600 bytes of value 7 are not a DICOM image, so reading them fails.
    EXPECT_FALSE(archive::readRejectedImage(std::vector<std::uint8_t>(600, 7), image).ok());
}

TEST(RejectLog, KeepsEachRejectionOwnerOnlyAndCountsThem)
{
    ScratchFolder folder;
    const fs::path log = folder / "Rejected" / archive::kRejectLogName;
    // A umask of 0 means the 0600 and 0700 modes checked below come from the log code itself and
    // are not hidden by the process umask; the previous umask is restored after the appends.
    const mode_t previous = ::umask(0);
    // Three entries: the first is withdrawn, the second's text starts with '=' and holds a comma
    // and quotes, and the third has no UIDs.
    const archive::RejectEntry entries[] = {
        {"2026-03-02T14:05:09+0100", "ACC-1", RejectReason::PatientMotion, "", "jdoe",
         "radiographer", "1.2.3", "1.2.3.4", "1.2.3.4.5", archive::kRejectWithdrawn},
        // Commas, quotes and a would-be formula in the operator's words.
        {"2026-03-02T14:06:00+0100", "", RejectReason::Other, "=cmd, \"grid\"", "admin",
         "administrator", "1.2.3", "1.2.3.4", "1.2.3.4.6", archive::kRejectNoteSent},
        {"2026-03-02T14:07:00+0100", "ACC-1", RejectReason::PatientMotion, "", "jdoe",
         "radiographer", "", "", "", archive::kRejectNotSent},
    };
    for (const auto& entry : entries) {
        const archive::Status added = archive::appendRejectEntry(log, entry);
        ASSERT_TRUE(added.ok()) << added.message();
    }
    ::umask(previous);
    struct stat status = {};
    ASSERT_EQ(::stat(log.c_str(), &status), 0);
    // appendRejectEntry created the log with mode 0600 and its "Rejected" folder with mode 0700.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(log.parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    std::vector<archive::RejectEntry> read;
    const archive::Status ok = archive::readRejectLog(log, read);
    ASSERT_TRUE(ok.ok()) << ok.message();
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].sopInstanceUid, "1.2.3.4.5");
    // kRejectWithdrawn reads back as "withdrawn".
    EXPECT_EQ(read[0].archive, "withdrawn");
    // The text starting with '=' reads back with a leading apostrophe.
    EXPECT_EQ(read[1].text, "'=cmd, \"grid\""); // kept, but never a formula
    EXPECT_EQ(read[1].view, "administrator");
    // PatientMotion counts 2 (entries one and three) and Other counts 1, in the order the test
    // expects.
    const auto counts = archive::countByReason(read);
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0], std::make_pair(RejectReason::PatientMotion, std::size_t(2)));
    EXPECT_EQ(counts[1], std::make_pair(RejectReason::Other, std::size_t(1)));

    // A log that is no log, a line cut apart, a FIFO in its place: an error, never a hang.
    const std::vector<std::uint8_t> text = readBytes(log);
    writeBytes(folder / "bad.csv", {'a', ',', 'b', '\n'});
    writeBytes(folder / "cut.csv", std::vector<std::uint8_t>(text.begin(), text.end() - 20));
    // A FIFO in the log's place must give an error, not block the read.
    ASSERT_EQ(::mkfifo((folder / "fifo.csv").c_str(), 0600), 0);
    for (const auto& [name, message] :
         {std::pair{"bad.csv", "not a reject log"}, std::pair{"cut.csv", "line 4: not 10"},
          std::pair{"fifo.csv", "FIFO"}}) {
        SCOPED_TRACE(name);
        const archive::Status bad = archive::readRejectLog(folder / name, read);
        EXPECT_FALSE(bad.ok());
        EXPECT_NE(bad.message().find(message), std::string::npos) << bad.message();
        // On each failure, `read` is left empty.
        EXPECT_TRUE(read.empty());
    }
    // Appending to the FIFO fails as well.
    EXPECT_FALSE(archive::appendRejectEntry(folder / "fifo.csv", entries[0]).ok());
    // A log that does not exist is read without error.
    EXPECT_TRUE(archive::readRejectLog(folder / "none.csv", read).ok());
}

namespace {

// A queue with images of known UIDs, and a store function that records the
// UIDs it was given and answers each with `outcome`; with `hold` it waits
// inside the send until released, so that a test can act while a file is in
// flight.
class WithdrawFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own queue in a fresh scratch folder.
        ASSERT_TRUE(archive::SendQueue::open(folder / "queue", queue, {10s, 40s, 4}).ok());
    }
    // Queues a new image; returns its queue name, `uid` its SOP Instance UID.
    std::string enqueue(std::string& uid)
    {
        archive::DicomImageInfo info;
        std::string name;
        // `name` receives the image's file name in the queue, which withdraw takes along with the
        // UID.
        EXPECT_TRUE(queue->enqueue(wholeImage(4, 0x7FFF, &info), &name).ok());
        uid = info.sopInstanceUid;
        return name;
    }
    archive::StoreFunction store()
    {
        // Records each file's SOP Instance UID and answers with `outcome`, using the file name as
        // the text. It then sets `inside`, wakes waiters and blocks while `hold` is true.
        return [this](const std::vector<fs::path>& files) {
            // The lock is held for the whole body; the wait below releases it while blocked, so
            // tests can clear `hold`.
            std::unique_lock lock(mutex);
            std::vector<archive::StoreResult> results;
            for (const auto& file : files) {
                archive::RejectedImage image;
                EXPECT_TRUE(archive::readRejectedImageFile(file, image).ok());
                sent.push_back(image.sopInstanceUid);
                results.push_back({file, outcome, 0, file.filename().string()});
            }
            inside = true;
            changed.notify_all();
            // With `hold` false, this returns at once.
            changed.wait(lock, [this] { return !hold; });
            return results;
        };
    }
    archive::SendPass sendAll(const archive::StoreFunction& function)
    {
        // A clock one hour ahead, so that every queued image is due.
        return queue->sendDue(function, archive::QueueClock::now() + 1h);
    }

    ScratchFolder folder;
    std::unique_ptr<archive::SendQueue> queue;
    std::mutex mutex;
    std::condition_variable changed;
    // The UIDs the store function received, in the order it received them; guarded by `mutex`.
    std::vector<std::string> sent;
    archive::StoreOutcome outcome = archive::StoreOutcome::Accepted;
    // `hold` makes the store function wait, and `inside` records that it was entered; both are
    // guarded by `mutex`.
    bool hold = false, inside = false;
};

} // namespace

TEST_F(WithdrawFixture, AnImageTakenOutBeforeItGoesIsNeverSent)
{
    // Withdraws from the fixture's queue folder into a separate "withdrawn" folder.
    archive::QueueWithdrawal withdrawal(folder / "queue", folder / "withdrawn");
    std::string a, b, c;
    const std::string nameA = enqueue(a), nameB = enqueue(b), nameC = enqueue(c);

    // A withdrawn image moves to withdrawn/<uid>.dcm, in a folder with mode 0700.
    const archive::WithdrawResult taken = withdrawal.withdraw(nameA, a);
    EXPECT_EQ(taken.outcome, archive::Withdrawal::Withdrawn) << taken.text;
    EXPECT_TRUE(fs::exists(folder / "withdrawn" / (a + ".dcm")));
    struct stat status = {};
    ASSERT_EQ(::stat((folder / "withdrawn").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // A name that now holds another image: that one stays queued.
    EXPECT_EQ(withdrawal.withdraw(nameC, a).outcome, archive::Withdrawal::Gone);
    // A name that leads out of the queue folder fails.
    EXPECT_EQ(withdrawal.withdraw("../queue.lock", a).outcome, archive::Withdrawal::Failed);

    // The guard keeps the withdrawn image out, so the pass sends only b and c, in that order.
    sendAll(withdrawal.guard(store()));
    EXPECT_EQ(sent, (std::vector<std::string>{b, c}));
    // Both were accepted, so nothing is pending.
    EXPECT_TRUE(queue->pending().empty());
    // Sent and gone: the caller treats it as stored and sends the note.
    EXPECT_EQ(withdrawal.withdraw(nameB, b).outcome, archive::Withdrawal::Gone);
}

TEST_F(WithdrawFixture, AnImageStoredAndAwaitingCommitmentIsTreatedAsStoredAndStaysQueued)
{
    std::string kept, recorded;
    const std::string keptName = enqueue(kept), recordedName = enqueue(recorded);
    // The archive took the first one; the queue keeps it for the commitment.
    archive::QueueWithdrawal withdrawal(folder / "queue", folder / "withdrawn");
    // Answers every file as Accepted, but gives the SOP UID only for the kept image.
    archive::StoreFunction storeAndKeep = withdrawal.guard([&](const std::vector<fs::path>& files) {
        std::vector<archive::StoreResult> results;
        for (const auto& file : files) {
            archive::StoreResult result{file, archive::StoreOutcome::Accepted, 0, ""};
            result.sopInstance = file.filename() == keptName ? kept : "";
            results.push_back(result);
        }
        return results;
    });
    (void)storeAndKeep({folder / "queue" / keptName});
    // The second one has a commitment record from an earlier run.
    const std::string record = recordedName.substr(0, recordedName.size() - 4) + ".commit";
    // The record holds only "x"; its presence is what makes the image count as awaiting
    // commitment.
    std::ofstream(folder / "queue" / record) << "x";

    // Both images come back as Gone, and their queue files stay for the commitment.
    for (const auto& [name, uid] : {std::pair{keptName, kept}, std::pair{recordedName, recorded}}) {
        SCOPED_TRACE(name);
        const archive::WithdrawResult result = withdrawal.withdraw(name, uid);
        EXPECT_EQ(result.outcome, archive::Withdrawal::Gone) << result.text;
        EXPECT_TRUE(fs::exists(folder / "queue" / name));
    }
}

TEST_F(WithdrawFixture, AnImageRejectedWhileItIsBeingSentIsNeverSentAgain)
{
    // Each case gives the outcome the held send returns, and whether the image ends up in the
    // withdrawn folder.
    const struct {
        const char* name;
        archive::StoreOutcome outcome;
        bool withdrawnAfter; // taken out when the association ended
    } cases[] = {
        {"the archive took it", archive::StoreOutcome::Accepted, false},
        {"the archive refused it", archive::StoreOutcome::Refused, true},
        {"the link broke", archive::StoreOutcome::NotSent, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses a fresh withdrawal and a newly queued image.
        archive::QueueWithdrawal withdrawal(folder / "queue", folder / "withdrawn");
        std::string uid;
        const std::string name = enqueue(uid);
        {
            // Resets the shared state under the lock before the worker thread starts.
            std::lock_guard lock(mutex);
            sent.clear();
            outcome = c.outcome;
            hold = true;
            inside = false;
        }
        // One pass on a worker thread; the store function blocks inside until `hold` is cleared.
        std::thread worker([&] { sendAll(withdrawal.guard(store())); });
        {
            std::unique_lock lock(mutex);
            // Waits at most 30 s for the store function to be entered; from then on, the file is
            // in flight.
            ASSERT_TRUE(changed.wait_for(lock, 30s, [this] { return inside; }));
        }
        // Withdrawing while the send is held reports InFlight.
        const archive::WithdrawResult during = withdrawal.withdraw(name, uid);
        EXPECT_EQ(during.outcome, archive::Withdrawal::InFlight) << during.text;
        {
            std::lock_guard lock(mutex);
            // Releases the held send; notify_all below wakes the waiting store function.
            hold = false;
        }
        changed.notify_all();
        worker.join();
        // Accepted means stored, so it is not withdrawn; Refused and NotSent move it to the
        // withdrawn folder once the association ends. In every case the queue file is gone.
        EXPECT_EQ(fs::exists(folder / "withdrawn" / (uid + ".dcm")), c.withdrawnAfter);
        EXPECT_FALSE(fs::exists(folder / "queue" / name));

        // The next pass finds nothing to send.
        sent.clear();
        // Makes every pending image due, so a next pass that sends nothing proves the image is no
        // longer queued.
        queue->makeAllDue();
        sendAll(withdrawal.guard(store()));
        EXPECT_TRUE(sent.empty());
        EXPECT_TRUE(queue->pending().empty());
    }
}
