/*
 * Asks the archive for storage commitment and takes its answers. requestCommitment builds an
 * N-ACTION dataset listing the stored images, sends it on an association of its own and reports
 * only whether the archive took the request. CommitmentListener::start sets up a DcmSCP subclass
 * on its own thread that accepts only the archive's AE title, and its numeric address when one is
 * known. Each N-EVENT-REPORT is parsed into a CommitmentReport and handed to the owner's callback
 * before the archive gets its success status. The Scp is joined before the transport it uses goes
 * away.
 */
#include "archive_io/storage_commitment.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include <arpa/inet.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/dul.h>
#include <dcmtk/dcmnet/scp.h>

#include "archive_io/dicom_tls.h"
#include "archive_io/scu_association.h"

namespace archive {

namespace {

constexpr Uint16 kRequestStorageCommitment = 1; // the N-ACTION's Action Type ID
// How long the listener waits for each step of a peer (the TLS handshake
// too), so that a silent one holds it, and a closing console, no longer.
constexpr int kListenerStepSeconds = 30;
constexpr Uint16 kAllCommitted = 1; // the report's Event Type IDs
constexpr Uint16 kSomeFailed = 2;

// A missing or unreadable attribute leaves the value empty: the condition is not checked, so
// callers test for an empty string where it matters.
std::string textOf(DcmItem& item, const DcmTagKey& tag)
{
    OFString value;
    item.findAndGetOFString(tag, value);
    return value.c_str();
}

// Walks the sequence item by item until findAndGetSequenceItem fails, so a missing or empty
// sequence yields no references. With `reasons`, one entry is pushed per reference, 0 when an item
// has no Failure Reason, so both vectors stay the same length.
std::vector<SopReference> referencesIn(DcmItem& dataset, const DcmTagKey& sequence,
                                       std::vector<Uint16>* reasons = nullptr)
{
    std::vector<SopReference> references;
    DcmItem* item = nullptr;
    for (int i = 0; dataset.findAndGetSequenceItem(sequence, item, i).good(); ++i) {
        references.push_back({textOf(*item, DCM_ReferencedSOPClassUID),
                              textOf(*item, DCM_ReferencedSOPInstanceUID)});
        if (reasons != nullptr) {
            Uint16 reason = 0;
            item->findAndGetUint16(DCM_FailureReason, reason);
            reasons->push_back(reason);
        }
    }
    return references;
}

} // namespace

// Always ends with the code as four hex digits: 0x0112 gives "no such object instance (0x0112)",
// and 0x1234 gives "an unknown reason (0x1234)". The 8-byte buffer holds "0x", four digits and the
// terminator.
std::string failureReasonText(std::uint16_t reason)
{
    char code[8];
    std::snprintf(code, sizeof code, "0x%04X", unsigned(reason));
    const char* words = "an unknown reason";
    switch (reason) {
    case 0x0110:
        words = "processing failure";
        break;
    case 0x0112:
        words = "no such object instance";
        break;
    case 0x0119:
        words = "class-instance conflict";
        break;
    case 0x0122:
        words = "SOP class not supported";
        break;
    case 0x0131:
        words = "duplicate transaction UID";
        break;
    case 0x0213:
        words = "resource limitation";
        break;
    case 0xA770:
        words = "referenced SOP class not supported";
        break;
    default:
        break;
    }
    return std::string(words) + " (" + code + ")";
}

Status requestCommitment(const PacsConnection& connection, const std::string& transactionUid,
                         const std::vector<SopReference>& images, SendStop* stop)
{
    // Every failure message starts with this, so the log names the archive concerned.
    const std::string archive = "Archive " + describe(connection);
    if (Status valid = checkPacsConnection(connection); !valid.ok())
        return Status::failure(archive + ": cannot ask for storage commitment: " + valid.message());
    DcmDataset request;
    // The archive's later report carries this UID back, and that is how the report is matched to
    // this request.
    request.putAndInsertString(DCM_TransactionUID, transactionUid.c_str());
    for (const SopReference& image : images) {
        DcmItem* item = nullptr;
        // Position -2 makes a new item at the end of the sequence, so the images keep the order of
        // `images`.
        if (request.findOrCreateSequenceItem(DCM_ReferencedSOPSequence, item, -2).bad())
            return Status::failure(archive + ": cannot make the storage commitment request");
        item->putAndInsertString(DCM_ReferencedSOPClassUID, image.sopClass.c_str());
        item->putAndInsertString(DCM_ReferencedSOPInstanceUID, image.sopInstance.c_str());
    }
    SigpipeHeld held;
    ScuAssociation association(connection, stop);
    association.scu().addPresentationContext(UID_StorageCommitmentPushModelSOPClass,
                                             uncompressedSyntaxes());
    // A failed open is aborted rather than released, since no orderly release can follow it.
    OFCondition condition = association.open();
    if (condition.bad()) {
        association.abort();
        return Status::failure(
            archive + ": no association for storage commitment: " + association.explain(condition));
    }
    const T_ASC_PresentationContextID context =
        association.scu().findPresentationContextID(UID_StorageCommitmentPushModelSOPClass, "");
    // An ID of 0 means the archive accepted no presentation context for the class; the association
    // was still opened, so it is released in an orderly way.
    if (context == 0) {
        association.release();
        return Status::failure(archive + " does not offer storage commitment");
    }
    Uint16 status = 0;
    condition =
        association.scu().sendACTIONRequest(context, UID_StorageCommitmentPushModelSOPInstance,
                                            kRequestStorageCommitment, &request, status);
    // After a failed send the association's state is unknown, so it is aborted, not released.
    if (condition.bad()) {
        association.abort();
        return Status::failure(archive
                               + ": storage commitment request failed: " + condition.text());
    }
    // Released before the status is checked, so the association is closed whether the archive
    // accepted or refused.
    association.release();
    // A status other than success is a refusal, shown as four hex digits, e.g. "(status 0x0110)".
    if (status != STATUS_Success) {
        char code[8];
        std::snprintf(code, sizeof code, "0x%04X", unsigned(status));
        return Status::failure(archive + " refused the storage commitment request (status " + code
                               + ")");
    }
    return Status::success();
}

class CommitmentListener::Scp : public DcmSCP {
public:
    Scp(std::string archiveAeTitle, std::string archiveAddress, ReportFunction report,
        LogFunction log)
        : m_archiveAeTitle(std::move(archiveAeTitle)), m_archiveAddress(std::move(archiveAddress)),
          m_report(std::move(report)), m_log(std::move(log))
    {
    }
    // Setting m_bStop makes stopAfterConnectionTimeout return true at the next one-second timeout,
    // or stopAfterCurrentAssociation after the association under way, so the join waits at most
    // about that long.
    ~Scp() override
    {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    void run()
    {
        m_thread = std::thread([this] {
            // An archive that hangs up before our answer must not end the program.
            SigpipeHeld held;
            acceptAssociations();
        });
    }

protected:
    // Only N-EVENT-REPORT is handled here; every other command goes to DcmSCP's own handling.
    // handleEVENTREPORTRequest calls checkEVENTREPORTRequest and answers with its status; the
    // dataset it returns is deleted here.
    OFCondition handleIncomingCommand(T_DIMSE_Message* message,
                                      const DcmPresentationContextInfo& context) override
    {
        if (message->CommandField != DIMSE_N_EVENT_REPORT_RQ)
            return DcmSCP::handleIncomingCommand(message, context);
        DcmDataset* dataset = nullptr;
        Uint16 eventType = 0;
        const OFCondition condition = handleEVENTREPORTRequest(
            message->msg.NEventReportRQ, context.presentationContextID, dataset, eventType);
        delete dataset;
        return condition;
    }

    // The checks run from the SOP class to the event type to the dataset, and each refusal returns
    // its own status. The callback runs before STATUS_Success is returned, so the archive is told
    // "received" only after the report has been handed on.
    Uint16 checkEVENTREPORTRequest(T_DIMSE_N_EventReportRQ& request, DcmDataset* dataset) override
    {
        if (std::string(request.AffectedSOPClassUID) != UID_StorageCommitmentPushModelSOPClass)
            return STATUS_N_NoSuchSOPClass;
        if (request.EventTypeID != kAllCommitted && request.EventTypeID != kSomeFailed)
            return STATUS_N_NoSuchEventType;
        if (dataset == nullptr)
            return STATUS_N_InvalidArgumentValue;
        CommitmentReport report;
        report.transactionUid = textOf(*dataset, DCM_TransactionUID);
        if (report.transactionUid.empty())
            return STATUS_N_MissingAttribute;
        report.committed = referencesIn(*dataset, DCM_ReferencedSOPSequence);
        std::vector<Uint16> reasons;
        const std::vector<SopReference> failed =
            referencesIn(*dataset, DCM_FailedSOPSequence, &reasons);
        // reasons[i] belongs to failed[i]: referencesIn pushes one reason for each reference, so
        // the two vectors have the same length.
        for (std::size_t i = 0; i < failed.size(); ++i)
            report.failed.push_back({failed[i], reasons[i]});
        m_report(report);
        return STATUS_Success;
    }

    OFBool checkCallingAETitleAccepted(const OFString& callingAE) override
    {
        // The match is exact and case-sensitive against the archive's called AE title.
        if (m_archiveAeTitle == callingAE.c_str())
            return OFTrue;
        log("A storage commitment report from AE " + std::string(callingAE.c_str())
            + " was refused: only the archive's AE " + m_archiveAeTitle + " may send one");
        return OFFalse;
    }
    // Refused unless it comes from the archive's address (when that is known).
    void notifyAssociationRequest(const T_ASC_Parameters& params, DcmSCPActionType& action) override
    {
        // The base class decides first; this only turns an accepted request into a refusal, never
        // the other way round.
        DcmSCP::notifyAssociationRequest(params, action);
        const std::string from = params.DULparams.callingPresentationAddress;
        // An empty m_archiveAddress, which start sets when the host is not a numeric IPv4 address,
        // lets any address through.
        if (!m_archiveAddress.empty() && m_archiveAddress != from) {
            log("A storage commitment report from " + from + " was refused: only the archive at "
                + m_archiveAddress + " may send one");
            action = DCMSCP_ACTION_REFUSE_ASSOCIATION;
        }
    }
    // Polled after each one-second connection timeout, so a stop is seen within about a second
    // while no peer is connected.
    OFBool stopAfterConnectionTimeout() override { return m_bStop; }
    OFBool stopAfterCurrentAssociation() override { return m_bStop; }

private:
    void log(const std::string& line) const
    {
        if (m_log)
            m_log(line);
    }

    const std::string m_archiveAeTitle;
    const std::string m_archiveAddress; // empty: any
    const ReportFunction m_report;
    const LogFunction m_log;
    // Atomic because the destructor's thread writes it while the listener thread reads it.
    std::atomic<bool> m_bStop{false};
    // Being last, the thread is joined in the destructor before the members above are destroyed.
    std::thread m_thread; // last: joined before the members above go
};

// Everything is built in `made` and moved into `listener` only after the port is open and the
// thread runs; on any failure `made` is destroyed and `listener` is left as it was.
Status CommitmentListener::start(std::uint16_t port, const PacsConnection& archive,
                                 ReportFunction report,
                                 std::unique_ptr<CommitmentListener>& listener, LogFunction log)
{
    quietDcmtkLog();
    // The peer's address as it is, not its name, for the check above.
    dcmDisableGethostbyaddr.set(OFTrue);
    in_addr address{};
    const bool numeric = ::inet_pton(AF_INET, archive.host.c_str(), &address) == 1;
    std::unique_ptr<CommitmentListener> made(new CommitmentListener);
    // The transport is made before the SCP; being declared first in CommitmentListener, it is
    // destroyed after it.
    made->m_transport = std::make_unique<ListenerTransport>(
        archive.tls, kListenerStepSeconds,
        [log](const std::string& from, const std::string& reason) {
            if (log)
                log("A storage commitment report from " + from + " was refused: " + reason);
        });
    // A TLS setup that fails ends start here, before any port is opened.
    if (const Status& ready = made->m_transport->ready(); !ready.ok())
        return Status::failure("cannot listen for storage commitment reports: " + ready.message());
    made->m_scp = std::make_unique<Scp>(archive.calledAeTitle, numeric ? archive.host : "",
                                        std::move(report), std::move(log));
    Scp& scp = *made->m_scp;
    // A null layer means plain TCP, and the SCP keeps its default transport.
    if (DcmTransportLayer* tls = made->m_transport->layer(); tls != nullptr)
        scp.getConfig().setTransportLayer(tls);
    scp.setPort(port);
    // The listener answers as the console's calling AE title, the one the archive knows it by.
    scp.setAETitle(archive.callingAeTitle.c_str());
    // Woken each second to see whether it should stop.
    scp.setConnectionBlockingMode(DUL_NOBLOCK);
    scp.setConnectionTimeout(1);
    scp.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
    scp.setDIMSETimeout(kListenerStepSeconds);
    scp.setACSETimeout(kListenerStepSeconds);
    // The archive may propose to act as the commitment's SCP (role selection) or not.
    if (OFCondition added = scp.addPresentationContext(UID_StorageCommitmentPushModelSOPClass,
                                                       uncompressedSyntaxes(), ASC_SC_ROLE_SCUSCP);
        added.bad())
        return Status::failure(std::string("cannot listen for storage commitment reports: ")
                               + added.text());
    // The port is opened here, before the thread starts, so a port already in use fails start
    // itself instead of failing later on the thread.
    if (OFCondition opened = scp.openListenPort(); opened.bad())
        return Status::failure("cannot listen for storage commitment reports on port "
                               + std::to_string(port) + ": " + opened.text());
    scp.run();
    listener = std::move(made);
    return Status::success();
}

CommitmentListener::~CommitmentListener() = default;

std::uint16_t CommitmentListener::port() const
{
    // This is the port given to start, as stored in the SCP's configuration.
    return m_scp->getConfig().getPort();
}

} // namespace archive
