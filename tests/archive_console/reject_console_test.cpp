// "Reject..." in the image viewer's File menu: a frame queued but not yet
// sent is taken out of the queue; one the archive already has gets its
// rejection note queued; one never queued is only logged. Each rejection is
// a line of the owner-only reject log, an audit record and a count in the
// event log; a role that may not export may not reject.
#include <sys/stat.h>

#include <regex>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>

#include "archive_console/reject_dlg.h"
#include "archive_io/reject_log.h"
#include "archive_io/rejection_note.h"
#include "export_test_support.h"
#include "fixture_state.h"
#include "http_get.h"
#include "platform/paths.h"
#include "resources/reject_dlg_ids.h"
#include "tests/detector/link_test_support.h"

using namespace export_test;
using namespace std::chrono_literals;
using archive_test::textOf;
namespace fs = std::filesystem;

namespace {

// Answers each showing of the reject dialog with `reason` and `text`, and
// keeps the counts it showed.
class RejectDriver {
public:
    RejectDriver(int reason, QString text = {})
    {
        CRejectDlg::setModalRunner([this, reason, text](CRejectDlg& dialog) {
            dialog.Create(nullptr);
            counts.push_back(dialog.GetDlgItemText(reject_dlg_ids::kIdCounts));
            dialog.SetCurSel(reject_dlg_ids::kIdReason, reason);
            dialog.SetDlgItemText(reject_dlg_ids::kIdText, text);
            dialog.OnOK();
            return dialog.endCode() == 0 ? reject_dlg_ids::kIdCancel : dialog.endCode();
        });
    }
    ~RejectDriver() { CRejectDlg::setModalRunner({}); }
    QStringList counts;
};

// Keeps the events recorded.
class RecordingTrail : public audit::Trail {
public:
    void record(std::string_view event, std::string_view object, std::string_view) override
    {
        events.emplace_back(std::string(event) + " " + std::string(object));
    }
    void setUser(std::string_view, std::string_view) override { }
    std::string role() const override { return "operator"; }
    std::vector<std::string> events;
};

class ViewerReject : public ViewerExportFixture {
protected:
    ViewerReject() { record.acquired = std::chrono::system_clock::now(); }

    fs::path queue() const { return paths::toHostPath(archive::kSendQueueFolder); }
    fs::path rejected() const { return paths::toHostPath(archive::kRejectFolder); }
    std::vector<archive::RejectEntry> rejectLog() const
    {
        std::vector<archive::RejectEntry> entries;
        EXPECT_TRUE(archive::readRejectLog(rejected() / archive::kRejectLogName, entries).ok());
        return entries;
    }
    // "Send to PACS" of the frame (no archive is set: it waits in the queue).
    std::string sendToPacs()
    {
        PatientDriver anonymous({[](CPatientDlg& d) { d.SendCommand(patient_dlg_ids::kIdOk); }});
        entry("Send to &PACS")->trigger();
        const auto queued = console.archive().QueuedOf(record.acquired);
        EXPECT_EQ(queued.size(), 1u);
        return queued.empty() ? std::string() : queued.back().image.sopInstanceUid;
    }
};

} // namespace

TEST_F(ViewerReject, AQueuedImageIsTakenOutAndNeverSent)
{
    const std::string uid = sendToPacs();
    RejectDriver driver(1); // Patient motion
    entry("&Reject...")->trigger();
    EXPECT_TRUE(services.boxes().shown().empty())
        << services.boxes().texts().join(" | ").toStdString();
    EXPECT_EQ(driver.counts, QStringList{"none so far"});
    EXPECT_FALSE(fs::exists(queue() / "000000000001.dcm"));
    EXPECT_TRUE(fs::exists(rejected() / (uid + ".dcm")));
    const auto entries = rejectLog();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].reason, archive::RejectReason::PatientMotion);
    EXPECT_EQ(entries[0].sopInstanceUid, uid);
    EXPECT_EQ(entries[0].archive, archive::kRejectWithdrawn);
    EXPECT_EQ(entries[0].view, "operator");
    // Once is enough: no second line, and no note for the image taken out.
    entry("&Reject...")->trigger();
    EXPECT_TRUE(services.boxes().texts().join(" ").contains("rejected already"));
    EXPECT_EQ(rejectLog().size(), 1u);
    EXPECT_EQ(archive_test::namesIn(queue()), std::vector<std::string>{"queue.lock"});
    // Nor is the rejected image sent by hand.
    entry("Send to &PACS")->trigger();
    EXPECT_TRUE(services.boxes().texts().join(" ").contains("rejected: it is not sent"));
    EXPECT_EQ(archive_test::namesIn(queue()), std::vector<std::string>{"queue.lock"});
    EXPECT_EQ(logTexts(log).front(), "Rejected images: Patient motion 1 (1 in all)");
    struct stat status = {};
    ASSERT_EQ(::stat((rejected() / archive::kRejectLogName).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(ViewerReject, AnImageTheArchiveHasGetsItsNoteQueued)
{
    const std::string uid = sendToPacs();
    fs::remove(queue() / "000000000001.dcm"); // as the worker does once the archive took it
    RejectDriver driver(6, "grid lines");     // Other
    entry("&Reject...")->trigger();
    const auto waiting = console.archive().queue()->pending();
    ASSERT_FALSE(waiting.empty());
    DcmFileFormat note;
    ASSERT_TRUE(note.loadFile((queue() / waiting.back().name).c_str()).good());
    DcmDataset& d = *note.getDataset();
    EXPECT_EQ(textOf(d, DCM_SOPClassUID), UID_KeyObjectSelectionDocumentStorage);
    DcmItem *content = nullptr, *reference = nullptr;
    ASSERT_TRUE(d.findAndGetSequenceItem(DCM_ContentSequence, content, -1).good());
    ASSERT_TRUE(content->findAndGetSequenceItem(DCM_ReferencedSOPSequence, reference).good());
    EXPECT_EQ(textOf(*reference, DCM_ReferencedSOPInstanceUID), uid);
    const auto entries = rejectLog();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].archive, archive::kRejectNoteSent);
    EXPECT_EQ(entries[0].text, "grid lines");
}

TEST_F(ViewerReject, AFrameNeverQueuedIsLoggedAndRolesThatMayNotExportMayNotReject)
{
    RecordingTrail trail;
    console.setAuditTrail(trail);
    RejectDriver driver(0); // Positioning
    entry("&Reject...")->trigger();
    auto entries = rejectLog();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].archive, archive::kRejectNotSent);
    EXPECT_TRUE(entries[0].sopInstanceUid.empty());
    ASSERT_EQ(trail.events.size(), 1u);
    EXPECT_EQ(trail.events[0], "image.rejected frame reason positioning not sent");

    // The next frame: the dialog's "Other" needs words; it stays open and says so.
    record.acquired += std::chrono::seconds(1);
    {
        RejectDriver wordless(6);
        entry("&Reject...")->trigger();
        EXPECT_EQ(wordless.counts, QStringList{"Positioning 1 (1 in all)"});
        EXPECT_EQ(rejectLog().size(), 1u);
    }
    console.rejection().setOperator([] { return false; },
                                    [] {
                                        return RejectingOperator{"svc", "service"};
                                    });
    entry("&Reject...")->trigger();
    EXPECT_EQ(rejectLog().size(), 1u);
    EXPECT_TRUE(services.boxes().texts().join(" ").contains("not allowed"));
}

namespace {

class PacsViewerReject : public ViewerReject {
protected:
    void SetUp() override
    {
        std::string why;
        if (!orthanc_test::sharedOrthanc(ports, why))
            FAIL() << why;
    }
    orthanc_test::OrthancPorts ports;
};

} // namespace

// Against the archive (the shared Orthanc): the image is stored, then
// rejected; the note arrives in the image's study and names it.
TEST_F(PacsViewerReject, TheNoteOfAStoredImageArrivesAndNamesIt)
{
    archive::ArchiveSettings settings = console.archive().settings();
    settings.pacs.host = "127.0.0.1";
    settings.pacs.port = ports.dicom;
    settings.pacs.calledAeTitle = "ORTHANC";
    settings.pacs.timeoutSeconds = 10;
    ASSERT_TRUE(console.archive().SaveSettings(settings).ok());
    const std::string uid = sendToPacs();
    ASSERT_TRUE(pumpUntil([&] { return console.archive().queue()->pending().empty(); }, 30s));

    RejectDriver driver(3); // Over-exposure
    entry("&Reject...")->trigger();
    ASSERT_EQ(rejectLog().back().archive, archive::kRejectNoteSent);
    ASSERT_TRUE(pumpUntil([&] { return console.archive().queue()->pending().empty(); }, 30s));
    std::smatch note;
    const std::string said = logTexts(log).filter("rejection note").join(" ").toStdString();
    ASSERT_TRUE(std::regex_search(said, note, std::regex("rejection note ([0-9.]+) naming")))
        << said;

    const auto lookup =
        orthanc_test::httpRequest(ports.http, "POST", "/tools/lookup", note[1].str());
    std::smatch id;
    ASSERT_TRUE(std::regex_search(lookup.body, id, std::regex("\"ID\"\\s*:\\s*\"([^\"]+)\"")))
        << lookup.body;
    const auto file =
        orthanc_test::httpRequest(ports.http, "GET", "/instances/" + id[1].str() + "/file");
    archive_test::writeBytes(folder / "note.dcm",
                             std::vector<std::uint8_t>(file.body.begin(), file.body.end()));
    DcmFileFormat back;
    ASSERT_TRUE(back.loadFile((folder / "note.dcm").c_str()).good());
    DcmItem *content = nullptr, *reference = nullptr;
    ASSERT_TRUE(back.getDataset()->findAndGetSequenceItem(DCM_ContentSequence, content, -1).good());
    ASSERT_TRUE(content->findAndGetSequenceItem(DCM_ReferencedSOPSequence, reference).good());
    EXPECT_EQ(textOf(*reference, DCM_ReferencedSOPInstanceUID), uid);
}
