/*
 * Tests an archive with C-ECHO and sends files to it with C-STORE, each over one association.
 * storeToPacs makes a StoreSession that keeps one StoreResult per input file, in the input's
 * order. propose reads every header and adds the presentation contexts before the association
 * opens; store then sends each sendable file in turn, reading it again from disk just before
 * sending. A run that stops early gives every file still without text a "could not send" reason
 * through notSent. A SigpipeHeld stays alive for the whole of each association.
 */
#include "archive_io/pacs_client.h"

#include <cstdio>
#include <map>
#include <utility>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmnet/diutil.h>

#include "archive_io/dicom_file_parse.h"
#include "archive_io/scu_association.h"

namespace archive {

namespace {

std::string hex(std::uint16_t status)
{
    // Seven characters plus the terminator are needed; for example, 272 gives "0x0110".
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", unsigned(status));
    return text;
}

bool isUncompressed(E_TransferSyntax syntax)
{
    // Files in any of these three share one context per SOP class, proposed with the uncompressed
    // syntax list.
    return syntax == EXS_LittleEndianExplicit || syntax == EXS_LittleEndianImplicit
        || syntax == EXS_BigEndianExplicit;
}

// Success, and the warnings after which the archive has kept the image.
bool isAccepted(std::uint16_t status)
{
    // Any status whose top hex digit is B, such as 0xB007, counts as accepted, alongside the
    // listed values.
    return status == STATUS_Success || status == 0x0001 || status == 0x0107 || status == 0x0116
        || (status & 0xF000) == 0xB000;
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
    // An unrecognised transfer syntax UID makes the file count as damaged, so it is neither
    // proposed nor sent.
    if (header.syntax == EXS_Unknown) {
        header.fault = FileFault::Damaged;
        header.error = "its transfer syntax " + check.info.transferSyntax + " is unknown";
    }
    return header;
}

StoreOutcome outcomeOf(FileFault fault)
{
    // Every fault other than Damaged maps to Unreadable; callers pass only real faults.
    return fault == FileFault::Damaged ? StoreOutcome::Damaged : StoreOutcome::Unreadable;
}

// The files of one association and what has become of each.
class StoreSession {
public:
    StoreSession(const PacsConnection& connection, const std::vector<std::filesystem::path>& files)
        : m_archive("Archive " + describe(connection))
    {
        // Every file starts as NotSent with empty text, and the index i used by every method is
        // the file's position in `files`.
        for (const auto& file : files)
            m_results.push_back({file, StoreOutcome::NotSent, 0, {}});
    }

    // After take the session holds no results, so each caller returns right after it.
    std::vector<StoreResult> take() { return std::move(m_results); }

    // Files from `from` on without a result of their own are not sent, for `reason`.
    void notSent(std::size_t from, const std::string& reason)
    {
        // Files that already have text (a fault, a refusal or a store answer) keep it.
        for (std::size_t i = from; i < m_results.size(); ++i)
            if (m_results[i].text.empty())
                m_results[i].text = m_archive + ": could not send "
                    + m_results[i].file.filename().string() + ": " + reason;
    }

    // Reads each file's header and proposes one presentation context per SOP
    // class and kind of encoding: DCMTK converts between the uncompressed
    // ones, never from a compressed one. False when there is nothing to send.
    bool propose(DcmSCU& scu)
    {
        // Only the key set matters. Two files of one class, one explicit and one implicit little
        // endian, share a single key (class, ""), and so one context; a compressed file of that
        // class adds a second.
        std::map<std::pair<std::string, std::string>, bool> proposed;
        for (std::size_t i = 0; i < m_results.size(); ++i) {
            // A header is pushed for every file, faulty or not, so m_headers stays aligned with
            // m_results, as isSendable and store assume.
            m_headers.push_back(readHeader(m_results[i].file));
            const FileHeader& header = m_headers.back();
            if (header.fault != FileFault::None) {
                fail(i, outcomeOf(header.fault), ": could not send ", ": " + header.error);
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
        // False when the list is empty or every file had a fault; the faulty files already have
        // their text.
        return !proposed.empty();
    }

    bool isSendable(std::size_t i) const { return m_headers[i].fault == FileFault::None; }

    // Stores file `i`; false when the association is gone or out of step.
    bool store(DcmSCU& scu, std::size_t i)
    {
        const FileHeader& header = m_headers[i];
        const T_ASC_PresentationContextID context = scu.findAnyPresentationContextID(
            header.sopClass.c_str(), DcmXfer(header.syntax).getXferID());
        // No accepted context for this class and encoding refuses just this file; the association
        // stays usable, so true lets the loop go on.
        if (context == 0) {
            fail(i, StoreOutcome::Refused, " refused ",
                 ": it does not take "
                     + std::string(
                         dcmFindNameOfUID(header.sopClass.c_str(), header.sopClass.c_str())));
            return true;
        }
        DcmFileFormat format;
        WholeImageInfo info;
        // A file that fails the second read gets its own result, while the association is
        // untouched.
        if (!readAgain(i, format, info))
            return true;
        Uint16 status = 0;
        // The dataset just parsed is sent rather than the file on disk, so what is sent is what
        // was checked.
        const OFCondition condition =
            scu.sendSTORERequest(context, OFFilename(), format.getDataset(), status);
        // A failed request leaves the association unusable: this file and every later one without
        // text get the reason, and false makes the caller abort.
        if (condition.bad()) {
            notSent(i, condition.text());
            return false;
        }
        StoreResult& result = m_results[i];
        result.status = status;
        const std::string answer =
            " (status " + hex(status) + " " + DU_cstoreStatusString(status) + ")";
        const bool accepted = isAccepted(status);
        result.outcome = accepted ? StoreOutcome::Accepted : StoreOutcome::Refused;
        // Only accepted files record their SOP identifiers, taken from the dataset that was sent.
        if (accepted) {
            result.sopClass = info.sopClass;
            result.sopInstance = info.sopInstance;
        }
        result.text = m_archive + (accepted ? " stored " : " refused ")
            + result.file.filename().string() + answer;
        return true;
    }

private:
    void fail(std::size_t i, StoreOutcome outcome, const char* verb, const std::string& why)
    {
        m_results[i].outcome = outcome;
        m_results[i].text = m_archive + verb + m_results[i].file.filename().string() + why;
    }

    // Read and checked again: the file may have changed since the first look.
    bool readAgain(std::size_t i, DcmFileFormat& format, WholeImageInfo& info)
    {
        std::string bytes, reason;
        FileFault fault = readDicomFileBytes(m_results[i].file, bytes, reason);
        if (fault == FileFault::None) {
            const Status parsed = parseWholeImage(
                std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                format, info);
            if (!parsed.ok()) {
                fault = FileFault::Damaged;
                reason = parsed.message();
            } else if (info.sopClass != m_headers[i].sopClass) {
                // Replaced by another whole image: the next association proposes its class.
                fault = FileFault::Unreadable;
                reason = "it changed while the association was made";
            }
        }
        if (fault != FileFault::None)
            fail(i, outcomeOf(fault), ": could not send ", ": " + reason);
        return fault == FileFault::None;
    }

    const std::string m_archive;
    std::vector<StoreResult> m_results;
    std::vector<FileHeader> m_headers;
};

} // namespace

EchoResult echoPacs(const PacsConnection& connection, SendStop* stop)
{
    const std::string archive = "Archive " + describe(connection);
    // The settings are checked before any association is made.
    if (Status valid = checkPacsConnection(connection); !valid.ok())
        return {false, archive + ": cannot test the connection: " + valid.message()};
    SigpipeHeld held;
    ScuAssociation association(connection, stop);
    // Only the verification class is proposed.
    association.scu().addPresentationContext(UID_VerificationSOPClass, uncompressedSyntaxes());
    OFCondition condition = association.open();
    if (condition.good())
        condition = association.scu().sendECHORequest(0);
    // A failed open or echo aborts the association; only a successful echo releases it.
    if (condition.bad()) {
        association.abort();
        return {false, archive + " does not answer: " + association.explain(condition)};
    }
    association.release();
    return {true, archive + " answers (C-ECHO)"};
}

std::vector<StoreResult> storeToPacs(const PacsConnection& connection,
                                     const std::vector<std::filesystem::path>& files,
                                     SendStop* stop)
{
    // The session comes first so that even an empty or invalid call returns one result per file.
    StoreSession session(connection, files);
    if (files.empty())
        return session.take();
    if (Status valid = checkPacsConnection(connection); !valid.ok()) {
        session.notSent(0, valid.message());
        return session.take();
    }
    SigpipeHeld held;
    ScuAssociation association(connection, stop);
    if (!session.propose(association.scu()))
        return session.take();
    // A stop asked for while the headers were read is honoured before connecting.
    if (stop != nullptr && stop->stopRequested()) {
        session.notSent(0, "the console is closing");
        return session.take();
    }
    if (const OFCondition opened = association.open(); opened.bad()) {
        session.notSent(0, "no association: " + association.explain(opened));
        return session.take();
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!session.isSendable(i))
            continue;
        // Stop is checked only between files, never during a send; the association is then still
        // released normally.
        if (stop != nullptr && stop->stopRequested()) {
            session.notSent(i, "the console is closing");
            break;
        }
        if (!session.store(association.scu(), i)) {
            // The association is gone or out of step; nothing more goes over it.
            association.abort();
            return session.take();
        }
    }
    association.release();
    return session.take();
}

} // namespace archive
