#include "archive/pacs_client.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <pthread.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmnet/dcmlayer.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/scu.h>
#include <dcmtk/oflog/oflog.h>

#include "archive/dicom_file_parse.h"
#include "archive/dicom_tls.h"

namespace archive {

namespace {

// A broken connection must fail the send, not kill the console: SIGPIPE is
// held back on this thread while DCMTK writes, and one raised meanwhile is
// taken before it would be delivered.
class SigpipeHeld {
public:
    SigpipeHeld()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_bAlreadyPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }
    ~SigpipeHeld()
    {
        sigset_t pending;
        sigpending(&pending);
        if (!m_bAlreadyPending && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{0, 0};
            sigtimedwait(&m_pipe, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_bAlreadyPending = false;
};

std::string hex(std::uint16_t status)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", unsigned(status));
    return text;
}

bool isUncompressed(E_TransferSyntax syntax)
{
    return syntax == EXS_LittleEndianExplicit || syntax == EXS_LittleEndianImplicit
        || syntax == EXS_BigEndianExplicit;
}

// Success, and the warnings after which the archive has kept the image.
bool isAccepted(std::uint16_t status)
{
    return status == STATUS_Success || status == 0x0001 || status == 0x0107 || status == 0x0116
        || (status & 0xF000) == 0xB000;
}

void configure(DcmSCU& scu, const PacsConnection& connection)
{
    // DCMTK reports each association step at its info level; the event log
    // has our own lines, so only its warnings and errors reach stderr.
    static std::once_flag quiet;
    std::call_once(quiet, [] { OFLog::configure(OFLogger::WARN_LOG_LEVEL); });
    const auto timeout = Uint32(connection.timeoutSeconds);
    scu.setAETitle(connection.callingAeTitle.c_str());
    scu.setPeerAETitle(connection.calledAeTitle.c_str());
    scu.setPeerHostName(connection.host.c_str());
    scu.setPeerPort(connection.port);
    scu.setConnectionTimeout(Sint32(timeout));
    // Without these an archive that stops reading mid-image would hold the
    // sending thread for a minute (DCMTK's default) whatever the setting.
    dcmSocketSendTimeout.set(Sint32(timeout));
    dcmSocketReceiveTimeout.set(Sint32(timeout));
    scu.setACSETimeout(timeout);
    scu.setDIMSETimeout(timeout);
    // Non-blocking, so that the DIMSE time-out bounds every wait for an answer.
    scu.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
}

OFList<OFString> uncompressedSyntaxes()
{
    OFList<OFString> syntaxes;
    syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
    syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
    return syntaxes;
}

// What a file holds, as checkDicomFile found it.
struct FileHeader {
    std::string sopClass;
    E_TransferSyntax syntax = EXS_Unknown;
    FileFault fault = FileFault::None;
    std::string error; // why the file cannot be sent
};

FileHeader readHeader(const std::filesystem::path& file)
{
    const DicomFileCheck check = checkDicomFile(file);
    FileHeader header;
    header.fault = check.fault;
    if (check.fault != FileFault::None) {
        header.error = check.reason;
        return header;
    }
    header.sopClass = check.info.sopClass;
    header.syntax = DcmXfer(check.info.transferSyntax.c_str()).getXfer();
    if (header.syntax == EXS_Unknown) {
        header.fault = FileFault::Damaged;
        header.error = "its transfer syntax " + check.info.transferSyntax + " is unknown";
    }
    return header;
}

StoreOutcome outcomeOf(FileFault fault)
{
    return fault == FileFault::Damaged ? StoreOutcome::Damaged : StoreOutcome::Unreadable;
}

// A plain TCP connection whose socket `stop` can shut down from another
// thread. DCMTK hands each connected socket to its transport layer, which
// is how the socket becomes known before the association is requested.
class StoppableConnection : public DcmTCPConnection {
public:
    StoppableConnection(DcmNativeSocketType socket, SendStop& stop)
        : DcmTCPConnection(socket), m_stop(stop), m_socket(int(socket))
    {
        m_stop.attach(m_socket);
    }
    ~StoppableConnection() override { m_stop.detach(m_socket); }
    void close() override
    {
        m_stop.detach(m_socket);
        DcmTCPConnection::close();
    }
    void closeTransportConnection() override
    {
        m_stop.detach(m_socket);
        DcmTCPConnection::closeTransportConnection();
    }

private:
    SendStop& m_stop;
    const int m_socket;
};

// DCMTK keeps the transport layer to its TLS subclass; this opens it to ours.
class StoppableScu : public DcmSCU {
public:
    using DcmSCU::useSecureConnection;
};

class StoppableLayer : public DcmTransportLayer {
public:
    explicit StoppableLayer(SendStop& stop) : m_stop(stop) { }
    DcmTransportConnection* createConnection(DcmNativeSocketType socket, OFBool) override
    {
        return new StoppableConnection(socket, m_stop);
    }

private:
    SendStop& m_stop;
};

// Opens the network and requests the association, with the socket known to
// `layer` from the moment it connects.
OFCondition associate(StoppableScu& scu, DcmTransportLayer& layer)
{
    OFCondition condition = scu.initNetwork();
    // Also to learn the socket: with StoppableLayer the connection stays plain TCP.
    if (condition.good())
        condition = scu.useSecureConnection(&layer);
    if (condition.good())
        condition = scu.negotiateAssociation();
    return condition;
}

} // namespace

EchoResult echoPacs(const PacsConnection& connection, SendStop* stop)
{
    const std::string archive = "Archive " + describe(connection);
    if (Status valid = checkPacsConnection(connection); !valid.ok())
        return {false, archive + ": cannot test the connection: " + valid.message()};
    SigpipeHeld held;
    SendStop noStop;
    StoppableLayer layer(stop != nullptr ? *stop : noStop); // outlives the SCU
    AssociationTransport transport(connection, stop != nullptr ? *stop : noStop, layer);
    if (!transport.ready().ok())
        return {false, archive + ": cannot test the connection: " + transport.ready().message()};
    StoppableScu scu;
    configure(scu, connection);
    scu.addPresentationContext(UID_VerificationSOPClass, uncompressedSyntaxes());
    OFCondition condition = associate(scu, transport.layer());
    if (condition.good())
        condition = scu.sendECHORequest(0);
    if (condition.bad()) {
        if (scu.isConnected())
            scu.abortAssociation();
        return {false, archive + " does not answer: " + transport.explain(condition)};
    }
    scu.releaseAssociation();
    return {true, archive + " answers (C-ECHO)"};
}

std::vector<StoreResult> storeToPacs(const PacsConnection& connection,
                                     const std::vector<std::filesystem::path>& files,
                                     SendStop* stop)
{
    const std::string archive = "Archive " + describe(connection);
    std::vector<StoreResult> results;
    for (const auto& file : files)
        results.push_back({file, StoreOutcome::NotSent, 0, {}});
    const auto notSent = [&](std::size_t from, const std::string& reason) {
        for (std::size_t i = from; i < results.size(); ++i)
            if (results[i].text.empty())
                results[i].text = archive + ": could not send "
                    + results[i].file.filename().string() + ": " + reason;
    };
    if (files.empty())
        return results;
    if (Status valid = checkPacsConnection(connection); !valid.ok()) {
        notSent(0, valid.message());
        return results;
    }

    // One presentation context per SOP class and kind of encoding: DCMTK
    // converts between the uncompressed ones, never from a compressed one.
    std::vector<FileHeader> headers;
    std::map<std::pair<std::string, std::string>, bool> proposed;
    SigpipeHeld held; // before the SCU, whose destructor may still write
    SendStop noStop;
    StoppableLayer layer(stop != nullptr ? *stop : noStop); // outlives the SCU
    AssociationTransport transport(connection, stop != nullptr ? *stop : noStop, layer);
    if (!transport.ready().ok()) {
        notSent(0, transport.ready().message());
        return results;
    }
    StoppableScu scu;
    configure(scu, connection);
    for (std::size_t i = 0; i < files.size(); ++i) {
        headers.push_back(readHeader(files[i]));
        const FileHeader& header = headers.back();
        if (header.fault != FileFault::None) {
            results[i].outcome = outcomeOf(header.fault);
            results[i].text =
                archive + ": could not send " + files[i].filename().string() + ": " + header.error;
            continue;
        }
        const std::string syntax =
            isUncompressed(header.syntax) ? std::string() : DcmXfer(header.syntax).getXferID();
        if (proposed.emplace(std::make_pair(header.sopClass, syntax), true).second) {
            OFList<OFString> syntaxes;
            if (syntax.empty())
                syntaxes = uncompressedSyntaxes();
            else
                syntaxes.push_back(syntax.c_str());
            scu.addPresentationContext(header.sopClass.c_str(), syntaxes);
        }
    }
    if (proposed.empty())
        return results;
    if (stop != nullptr && stop->stopRequested()) {
        notSent(0, "the console is closing");
        return results;
    }

    OFCondition condition = associate(scu, transport.layer());
    if (condition.bad()) {
        notSent(0, "no association: " + transport.explain(condition));
        return results;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (headers[i].fault != FileFault::None)
            continue;
        if (stop != nullptr && stop->stopRequested()) {
            notSent(i, "the console is closing");
            break;
        }
        StoreResult& result = results[i];
        const std::string name = files[i].filename().string();
        const T_ASC_PresentationContextID context = scu.findAnyPresentationContextID(
            headers[i].sopClass.c_str(), DcmXfer(headers[i].syntax).getXferID());
        if (context == 0) {
            result.outcome = StoreOutcome::Refused;
            result.text = archive + " refused " + name + ": it does not take "
                + dcmFindNameOfUID(headers[i].sopClass.c_str(), headers[i].sopClass.c_str());
            continue;
        }
        // Read and checked again: the file may have changed since the first look.
        DcmFileFormat format;
        std::string bytes, reason;
        WholeImageInfo info;
        FileFault fault = readDicomFileBytes(files[i], bytes, reason);
        if (fault == FileFault::None) {
            const Status parsed = parseWholeImage(
                std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                format, info);
            bytes = std::string();
            if (!parsed.ok()) {
                fault = FileFault::Damaged;
                reason = parsed.message();
            } else if (info.sopClass != headers[i].sopClass) {
                // Replaced by another whole image: the next association proposes its class.
                fault = FileFault::Unreadable;
                reason = "it changed while the association was made";
            }
        }
        if (fault != FileFault::None) {
            result.outcome = outcomeOf(fault);
            result.text = archive + ": could not send " + name + ": " + reason;
            continue;
        }
        Uint16 status = 0;
        condition = scu.sendSTORERequest(context, OFFilename(), format.getDataset(), status);
        if (condition.bad()) {
            // The association is gone or out of step; nothing more goes over it.
            notSent(i, condition.text());
            scu.abortAssociation();
            return results;
        }
        result.status = status;
        const std::string answer =
            "(status " + hex(status) + " " + DU_cstoreStatusString(status) + ")";
        if (isAccepted(status)) {
            result.outcome = StoreOutcome::Accepted;
            result.text = archive + " stored " + name + " " + answer;
        } else {
            result.outcome = StoreOutcome::Refused;
            result.text = archive + " refused " + name + " " + answer;
        }
    }
    scu.releaseAssociation();
    return results;
}

} // namespace archive
