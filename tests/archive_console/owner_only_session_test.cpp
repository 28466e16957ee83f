// Patient data kept to its owner: a session that names a patient, queues
// the image for the archive, exports it, rejects it and writes the audit trail leaves
// every folder it made 0700 and every file 0600, whatever the umask; and the
// audit trail names the image by its UID, never the patient.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

#include "archive_io/archive_settings.h"
#include "archive_io/reject_log.h"
#include "audit/audit_chain.h"
#include "audit/audit_log.h"
#include "export_test_support.h"
#include "platform/paths.h"

using namespace export_test;
using namespace patient_dlg_ids;

namespace {

mode_t modeOf(const std::filesystem::path& path)
{
    struct stat status { };
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

class OwnerOnlySession : public ViewerExportFixture, public ::testing::WithParamInterface<mode_t> {
protected:
    void SetUp() override { m_oldMask = ::umask(GetParam()); }
    void TearDown() override { ::umask(m_oldMask); }

    mode_t m_oldMask = 022;
};

TEST_P(OwnerOnlySession, FoldersAre0700AndFiles0600)
{
    std::unique_ptr<audit::AuditLog> trail;
    ASSERT_TRUE(
        audit::AuditLog::open(paths::toHostPath("C:\\DR_DATA\\Audit").string(), trail).ok());
    console.setAuditTrail(*trail);
    PatientDriver named({[](CPatientDlg& d) {
        if (d.IsChecked(kIdAnonymous))
            d.SendCommand(kIdAnonymous);
        d.SetDlgItemText(kIdPatientName, "Doe^Jane");
        d.SetDlgItemText(kIdPatientId, "PID-77");
        d.SendCommand(kIdOk);
    }});
    entry("Send to &PACS")->trigger();
    const std::filesystem::path exported = folder / "knee.dcm";
    ASSERT_TRUE(console.frameExport().ExportTo(
        ExportFormat::Dicom, QString::fromStdString(exported.string()), {16384, 32768}, nullptr));

    const std::filesystem::path queue = paths::toHostPath(archive::kSendQueueFolder);
    const std::filesystem::path audit = paths::toHostPath("C:\\DR_DATA\\Audit");
    for (const auto& made : {queue, audit}) { // "DR_DATA" is the fixture's
        SCOPED_TRACE(made.string());
        EXPECT_EQ(modeOf(made), 0700u);
    }
    for (const auto& file : {queue / "000000000001.dcm", queue / "queue.lock", exported,
                             audit / "audit.log", audit / "audit.head"}) {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(modeOf(file), 0600u);
    }

    // Rejected: the queued image moves to the reject folder, beside the log.
    ASSERT_TRUE(console.rejection().Reject({archive::RejectReason::Positioning, ""}).ok());
    const std::filesystem::path rejected = paths::toHostPath(archive::kRejectFolder);
    EXPECT_EQ(modeOf(rejected), 0700u);
    std::size_t rejectFiles = 0;
    for (const auto& file : std::filesystem::directory_iterator(rejected)) {
        SCOPED_TRACE(file.path().string());
        EXPECT_EQ(modeOf(file.path()), 0600u);
        ++rejectFiles;
    }
    EXPECT_EQ(rejectFiles, 2u); // the image and the log
    const std::string rejectLog =
        *audit::readWholeFile((rejected / archive::kRejectLogName).string());
    for (const char* patient : {"Doe", "Jane", "PID-77"})
        EXPECT_EQ(rejectLog.find(patient), std::string::npos) << patient;

    const std::string log = (audit / "audit.log").string();
    EXPECT_TRUE(audit::verifyLog(log).whole) << audit::verifyLog(log).reason;
    const std::string text = *audit::readWholeFile(log);
    EXPECT_NE(text.find("\"event\":\"patient.selected\",\"object\":\"manual\""), std::string::npos)
        << text;
    EXPECT_NE(text.find("\"event\":\"image.queued\",\"object\":\"000000000001.dcm "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"event\":\"image.exported\",\"object\":\"DICOM "), std::string::npos)
        << text;
    EXPECT_NE(text.find("\"event\":\"image.rejected\",\"object\":\"2.25."), std::string::npos)
        << text;
    for (const char* patient : {"Doe", "Jane", "PID-77"})
        EXPECT_EQ(text.find(patient), std::string::npos) << patient;
}

INSTANTIATE_TEST_SUITE_P(Umask, OwnerOnlySession, ::testing::Values(mode_t(022), mode_t(0)));

} // namespace
