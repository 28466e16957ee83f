#include "archive/pacs_client.h"

#include <cstdio>
#include <map>
#include <utility>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/scu.h>

#include "archive/association.h"
#include "archive/dicom_file_parse.h"

namespace archive {

namespace {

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

} // namespace

EchoResult echoPacs(const PacsConnection& connection, SendStop* stop)
{
    const std::string archive = "Archive " + describe(connection);
    if (Status valid = checkPacsConnection(connection); !valid.ok())
        return {false, archive + ": cannot test the connection: " + valid.message()};
    PacsAssociation association(connection, stop);
    DcmSCU& scu = association.scu();
    scu.addPresentationContext(UID_VerificationSOPClass, uncompressedSyntaxes());
    OFCondition condition = association.open();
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
    PacsAssociation association(connection, stop);
    DcmSCU& scu = association.scu();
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

    OFCondition condition = association.open();
    if (condition.bad()) {
        notSent(0, std::string("no association: ") + condition.text());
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
