// The console's listener for the archive's storage commitment reports, fed
// by a scripted archive on loopback: a whole report reaches the queue's
// callback, a report without its transaction or of an unknown event is
// answered with an error and goes nowhere, another AE or another address is
// refused, and a port in use is a clear error. Over TLS (certificates made
// by tls/make_certificates.sh) only a peer whose certificate the trusted CA
// signed is heard; every other is refused with a log line saying why.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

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

// The archive's side of a report to the listener on `port`: plain unless
// `tls` says otherwise.
archive::PacsConnection toListener(std::uint16_t port, const char* callingAe,
                                   const archive::DicomTls& tls = {})
{
    archive::PacsConnection connection;
    connection.host = "127.0.0.1";
    connection.port = port;
    connection.calledAeTitle = "CONSOLE";
    connection.callingAeTitle = callingAe;
    connection.timeoutSeconds = 5;
    connection.tls = tls;
    return connection;
}

// Sends one N-EVENT-REPORT over `connection`; the listener's answer in
// `status`. False when no association was made, with DCMTK's or the TLS
// reason in `why`.
bool report(const archive::PacsConnection& connection, Uint16 eventType, DcmDataset& dataset,
            Uint16& status, std::string* why = nullptr)
{
    archive::SigpipeHeld held;
    archive::ScuAssociation association(connection, nullptr);
    association.scu().addPresentationContext(UID_StorageCommitmentPushModelSOPClass,
                                             archive::uncompressedSyntaxes());
    if (const OFCondition opened = association.open(); opened.bad()) {
        if (why != nullptr)
            *why = association.explain(opened);
        association.abort();
        return false;
    }
    const OFCondition sent = association.scu().sendEVENTREPORTRequest(
        association.scu().findPresentationContextID(UID_StorageCommitmentPushModelSOPClass, ""),
        UID_StorageCommitmentPushModelSOPInstance, eventType, &dataset, status);
    association.release();
    return sent.good();
}

bool report(std::uint16_t port, const char* callingAe, Uint16 eventType, DcmDataset& dataset,
            Uint16& status)
{
    return report(toListener(port, callingAe), eventType, dataset, status);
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

// Over TLS the listener offers the console's certificate (the peer here
// verifies it against the CA) and hears only a peer with a certificate the
// trusted CA signed; every other handshake is refused and said in the log.
TEST(CommitmentListener, OverTlsHearsOnlyAPeerTheTrustedCaVouchesFor)
{
    ScratchFolder certificates;
    const CommandResult made =
        run(std::string(MAKE_CERTIFICATES_PATH) + " " + quoted(certificates.path().string()));
    ASSERT_EQ(made.status, 0) << made.err;
    const auto file = [&](const std::string& name) { return (certificates / name).string(); };
    // A peer's TLS: certificate `name` (blank: none), verifying the listener against the CA.
    const auto peer = [&](const std::string& name) {
        archive::DicomTls tls{true, "", "", file("ca.pem"), true};
        if (!name.empty()) {
            tls.certificate = file(name + ".pem");
            tls.privateKey = file(name + ".key");
        }
        return tls;
    };

    const std::uint16_t port = closedPort();
    archive::PacsConnection archiveSide;
    archiveSide.host = "127.0.0.1";
    archiveSide.calledAeTitle = "ARCHIVE";
    archiveSide.callingAeTitle = "CONSOLE";
    archiveSide.tls = {true, "", "", file("ca.pem"), true};
    std::mutex mutex;
    std::vector<std::string> transactions;
    std::string log;
    const auto take = [&](const archive::CommitmentReport& got) {
        std::lock_guard lock(mutex);
        transactions.push_back(got.transactionUid);
    };
    const auto note = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        log += line + "\n";
    };
    const auto logged = [&](const std::string& text) {
        return waitFor(
            [&] {
                std::lock_guard lock(mutex);
                return log.find(text) != std::string::npos;
            },
            std::chrono::seconds(10));
    };

    // A listener over TLS needs a certificate of its own to offer.
    std::unique_ptr<archive::CommitmentListener> listener;
    archive::Status started = archive::CommitmentListener::start(port, archiveSide, take, listener);
    EXPECT_FALSE(started.ok());
    EXPECT_NE(started.message().find("needs the console's certificate"), std::string::npos)
        << started.message();
    archiveSide.tls.certificate = file("console.pem");
    archiveSide.tls.privateKey = file("console.key");
    started = archive::CommitmentListener::start(port, archiveSide, take, listener, note);
    ASSERT_TRUE(started.ok()) << started.message();

    const struct {
        const char* name;
        archive::PacsConnection from;
        bool heard;
        const char* said; // in the log when refused
    } cases[] = {
        {"a certificate from the trusted CA", toListener(port, "ARCHIVE", peer("archive")), true,
         ""},
        {"a certificate from another CA", toListener(port, "ARCHIVE", peer("other-archive")), false,
         "from 127.0.0.1 was refused: TLS: its certificate is not signed by the trusted CA"},
        {"an expired certificate", toListener(port, "ARCHIVE", peer("expired-archive")), false,
         "TLS: its certificate has expired"},
        {"no certificate", toListener(port, "ARCHIVE", peer("")), false,
         "TLS: it offered no certificate"},
        {"plain DICOM", toListener(port, "ARCHIVE"), false, "TLS: it does not speak TLS"},
        {"a trusted certificate but another AE", toListener(port, "STRANGER", peer("archive")),
         false, "from AE STRANGER was refused"},
    };
    int heard = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DcmDataset dataset = reportOf("1.9.7", "committed", false);
        Uint16 status = 0xFFFF;
        std::string why;
        EXPECT_EQ(report(c.from, 1, dataset, status, &why), c.heard) << why;
        if (c.heard) {
            EXPECT_EQ(status, 0);
            ++heard;
        } else {
            EXPECT_TRUE(logged(c.said)) << log;
        }
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(int(transactions.size()), heard);
    }

    // Verification turned off explicitly: a peer without a certificate is heard.
    listener.reset();
    archiveSide.tls.verifyPeer = false;
    archiveSide.tls.trustedCa.clear();
    ASSERT_TRUE(archive::CommitmentListener::start(port, archiveSide, take, listener, note).ok());
    DcmDataset dataset = reportOf("1.9.8", "committed", false);
    Uint16 status = 0xFFFF;
    std::string why;
    EXPECT_TRUE(report(toListener(port, "ARCHIVE", peer("")), 1, dataset, status, &why)) << why;
}

} // namespace
