// The console's listener for the archive's storage commitment reports, fed
// by a scripted archive on loopback: a whole report reaches the queue's
// callback, a report without its transaction or of an unknown event is
// answered with an error and goes nowhere, another AE or another address is
// refused, and a port in use is a clear error.
#include <gtest/gtest.h>

#include <mutex>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/scu.h>

#include "archive_io/scu_association.h"
#include "archive_io/storage_commitment.h"
#include "test_support.h"

using namespace archive_test;

namespace {

constexpr const char* kInstance = "1.2.3.4.5";

// Sends one N-EVENT-REPORT as `callingAe` to the listener; the listener's
// answer in `status`. False when no association was made.
bool report(std::uint16_t port, const char* callingAe, Uint16 eventType, DcmDataset& dataset,
            Uint16& status)
{
    archive::SigpipeHeld held;
    DcmSCU scu;
    scu.setAETitle(callingAe);
    scu.setPeerAETitle("CONSOLE");
    scu.setPeerHostName("127.0.0.1");
    scu.setPeerPort(port);
    scu.setACSETimeout(5);
    scu.setDIMSETimeout(5);
    scu.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
    scu.addPresentationContext(UID_StorageCommitmentPushModelSOPClass,
                               archive::uncompressedSyntaxes());
    if (scu.initNetwork().bad() || scu.negotiateAssociation().bad())
        return false;
    const OFCondition sent = scu.sendEVENTREPORTRequest(
        scu.findPresentationContextID(UID_StorageCommitmentPushModelSOPClass, ""),
        UID_StorageCommitmentPushModelSOPInstance, eventType, &dataset, status);
    scu.releaseAssociation();
    return sent.good();
}

DcmDataset reportOf(const char* transaction, const char* sequence, bool withReason)
{
    DcmDataset dataset;
    if (transaction != nullptr)
        dataset.putAndInsertString(DCM_TransactionUID, transaction);
    DcmItem* item = nullptr;
    const DcmTagKey tag =
        std::string(sequence) == "failed" ? DCM_FailedSOPSequence : DCM_ReferencedSOPSequence;
    dataset.findOrCreateSequenceItem(tag, item, -2);
    item->putAndInsertString(DCM_ReferencedSOPClassUID, "1.2.840.10008.5.1.4.1.1.1.1");
    item->putAndInsertString(DCM_ReferencedSOPInstanceUID, kInstance);
    if (withReason)
        item->putAndInsertUint16(DCM_FailureReason, 0x0112);
    return dataset;
}

TEST(CommitmentListener, TakesWholeReportsFromTheArchiveOnlyAndAnswersTheRestWithAnError)
{
    const std::uint16_t port = closedPort();
    archive::PacsConnection archiveSide;
    archiveSide.host = "127.0.0.1";
    archiveSide.calledAeTitle = "ARCHIVE";
    archiveSide.callingAeTitle = "CONSOLE";
    std::mutex mutex;
    std::vector<archive::CommitmentReport> taken;
    std::unique_ptr<archive::CommitmentListener> listener;
    const archive::Status started = archive::CommitmentListener::start(
        port, archiveSide,
        [&](const archive::CommitmentReport& got) {
            std::lock_guard lock(mutex);
            taken.push_back(got);
        },
        listener);
    ASSERT_TRUE(started.ok()) << started.message();
    EXPECT_EQ(listener->port(), port);

    const struct {
        const char* name;
        const char* callingAe;
        Uint16 eventType;
        DcmDataset dataset;
        bool associated;
        Uint16 status;
    } cases[] = {
        {"all committed", "ARCHIVE", 1, reportOf("1.9.1", "committed", false), true, 0},
        {"a failure", "ARCHIVE", 2, reportOf("1.9.2", "failed", true), true, 0},
        {"no transaction", "ARCHIVE", 1, reportOf(nullptr, "committed", false), true,
         STATUS_N_MissingAttribute},
        {"an unknown event", "ARCHIVE", 7, reportOf("1.9.3", "committed", false), true,
         STATUS_N_NoSuchEventType},
        {"another AE", "STRANGER", 1, reportOf("1.9.4", "committed", false), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DcmDataset dataset(c.dataset);
        Uint16 status = 0xFFFF;
        ASSERT_EQ(report(port, c.callingAe, c.eventType, dataset, status), c.associated);
        if (c.associated)
            EXPECT_EQ(status, c.status);
    }
    std::lock_guard lock(mutex);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].transactionUid, "1.9.1");
    ASSERT_EQ(taken[0].committed.size(), 1u);
    EXPECT_EQ(taken[0].committed[0].sopInstance, kInstance);
    EXPECT_TRUE(taken[0].failed.empty());
    ASSERT_EQ(taken[1].failed.size(), 1u);
    EXPECT_EQ(taken[1].failed[0].sop.sopInstance, kInstance);
    EXPECT_EQ(taken[1].failed[0].reason, 0x0112);
    EXPECT_EQ(archive::failureReasonText(taken[1].failed[0].reason),
              "no such object instance (0x0112)");

    // The port is taken now: a second listener says so.
    std::unique_ptr<archive::CommitmentListener> second;
    const archive::Status refused =
        archive::CommitmentListener::start(port, archiveSide, {}, second);
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.message().find("on port " + std::to_string(port)), std::string::npos)
        << refused.message();

    // An archive at another address: the archive's AE title from here is refused.
    listener.reset();
    archiveSide.host = "127.0.0.2";
    ASSERT_TRUE(archive::CommitmentListener::start(port, archiveSide, {}, listener).ok());
    DcmDataset dataset = reportOf("1.9.5", "committed", false);
    Uint16 status = 0;
    EXPECT_FALSE(report(port, "ARCHIVE", 1, dataset, status));
}

} // namespace
