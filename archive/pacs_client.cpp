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
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/scu.h>
#include <dcmtk/oflog/oflog.h>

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

// What the meta header of a file says it holds.
struct FileHeader {
    std::string sopClass;
    E_TransferSyntax syntax = EXS_Unknown;
    std::string error; // why the file cannot be sent
};

FileHeader readHeader(const std::filesystem::path& file)
{
    FileHeader header;
    DcmFileFormat format;
    const OFCondition loaded =
        format.loadFile(file.c_str(), EXS_Unknown, EGL_noChange, DCM_MaxReadLength, ERM_metaOnly);
    OFString sopClass, syntax;
    if (loaded.bad()) {
        header.error = std::string("cannot read it: ") + loaded.text();
    } else if (format.getMetaInfo()->findAndGetOFString(DCM_MediaStorageSOPClassUID, sopClass).bad()
               || format.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, syntax).bad()
               || sopClass.empty()) {
        header.error = "it is not a DICOM file with a meta header";
    } else {
        header.sopClass = sopClass.c_str();
        header.syntax = DcmXfer(syntax.c_str()).getXfer();
        if (header.syntax == EXS_Unknown)
            header.error = std::string("its transfer syntax ") + syntax.c_str() + " is unknown";
    }
    return header;
}

} // namespace

EchoResult echoPacs(const PacsConnection& connection)
{
    const std::string archive = "Archive " + describe(connection);
    if (Status valid = checkPacsConnection(connection); !valid.ok())
        return {false, archive + ": cannot test the connection: " + valid.message()};
    SigpipeHeld held;
    DcmSCU scu;
    configure(scu, connection);
    scu.addPresentationContext(UID_VerificationSOPClass, uncompressedSyntaxes());
    OFCondition condition = scu.initNetwork();
    if (condition.good())
        condition = scu.negotiateAssociation();
    if (condition.good())
        condition = scu.sendECHORequest(0);
    if (condition.bad()) {
        if (scu.isConnected())
            scu.abortAssociation();
        return {false, archive + " does not answer: " + condition.text()};
    }
    scu.releaseAssociation();
    return {true, archive + " answers (C-ECHO)"};
}

std::vector<StoreResult> storeToPacs(const PacsConnection& connection,
                                     const std::vector<std::filesystem::path>& files)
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
    DcmSCU scu;
    configure(scu, connection);
    for (std::size_t i = 0; i < files.size(); ++i) {
        headers.push_back(readHeader(files[i]));
        const FileHeader& header = headers.back();
        if (!header.error.empty()) {
            results[i].outcome = StoreOutcome::Unreadable;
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

    OFCondition condition = scu.initNetwork();
    if (condition.good())
        condition = scu.negotiateAssociation();
    if (condition.bad()) {
        notSent(0, std::string("no association: ") + condition.text());
        return results;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!headers[i].error.empty())
            continue;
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
        DcmFileFormat format;
        condition = format.loadFile(files[i].c_str());
        if (condition.bad()) {
            result.outcome = StoreOutcome::Unreadable;
            result.text =
                archive + ": could not send " + name + ": cannot read it: " + condition.text();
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
