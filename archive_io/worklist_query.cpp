/*
 * Validates a modality worklist query, turns it into C-FIND keys laid out as the Modality Worklist
 * model wants, and runs it over one association, reading each pending answer into a WorklistItem.
 * queryWorklist works in a fixed order: it checks the connection, checks the query, fills the
 * keys, opens the association, confirms the worklist presentation context was accepted, and sends
 * the request. The answer handler runs during sendFINDRequest and shares `answer`, `answers` and
 * `finalStatus` with the code after it. That code then picks the outcome: a truncated answer, a
 * failed final status, or the items gathered.
 */
#include "archive_io/worklist_query.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>

#include "archive_io/scu_association.h"

namespace archive {

namespace {

bool isDate(std::string_view text)
{
    // Eight ASCII digits only; the text is not checked as a calendar date.
    return text.size() == 8
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isDateOrRange(std::string_view text)
{
    // 17 characters is two eight-digit dates around a '-' at index 8.
    if (text.size() == 17 && text[8] == '-')
        return isDate(text.substr(0, 8)) && isDate(text.substr(9));
    return isDate(text);
}

// A key of the query: printable ASCII or UTF-8, no backslash (which would
// make it a list of values) and no control characters.
bool isKeyText(std::string_view text, std::size_t longest)
{
    // An empty text passes, so every blank key is accepted.
    return text.size() <= longest && text.find('\\') == std::string_view::npos
        && std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::string hex(std::uint16_t status)
{
    // "0x" plus four digits plus the terminator needs seven bytes; 0xFE00 gives "0xFE00".
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", unsigned(status));
    return text;
}

bool isPending(std::uint16_t status)
{
    // Both pending codes carry a matching item; every other code ends the query.
    return status == STATUS_FIND_Pending_MatchesAreContinuing
        || status == STATUS_FIND_Pending_WarningUnsupportedOptionalKeys;
}

// The keys to match and the attributes to return, as the modality worklist
// model lays them out: the step's own attributes inside its sequence.
Status fillKeys(DcmDataset& keys, const WorklistQuery& query)
{
    OFCondition condition = EC_Normal;
    // After the first failure every later put is skipped, so `condition` keeps the first error for
    // the message.
    const auto put = [&](DcmItem& item, const DcmTagKey& tag, const std::string& value) {
        if (condition.good())
            condition = item.putAndInsertOFStringArray(tag, value.c_str());
    };
    // The character set is declared only when the patient name holds a byte of 0x80 or above, and
    // then as UTF-8 ("ISO_IR 192"); the other keys are not looked at.
    const bool utf8 = std::any_of(query.patientName.begin(), query.patientName.end(),
                                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    put(keys, DCM_SpecificCharacterSet, utf8 ? "ISO_IR 192" : "");
    put(keys, DCM_PatientName, query.patientName);
    put(keys, DCM_PatientID, query.patientId);
    // Blank values are return keys: the provider fills them in each answer without matching on
    // them.
    put(keys, DCM_PatientBirthDate, "");
    put(keys, DCM_PatientSex, "");
    put(keys, DCM_AccessionNumber, "");
    put(keys, DCM_ReferringPhysicianName, "");
    put(keys, DCM_StudyInstanceUID, "");
    put(keys, DCM_RequestedProcedureID, "");
    put(keys, DCM_RequestedProcedureDescription, "");
    DcmItem* step = nullptr;
    // With -2, DCMTK appends a new item to the sequence; here that is its only item, which holds
    // the step's keys.
    if (condition.good())
        condition = keys.findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, step, -2);
    if (condition.good() && step != nullptr) {
        put(*step, DCM_ScheduledStationAETitle, query.stationAeTitle);
        put(*step, DCM_Modality, query.modality);
        put(*step, DCM_ScheduledProcedureStepStartDate, query.date);
        put(*step, DCM_ScheduledProcedureStepStartTime, "");
        put(*step, DCM_ScheduledProcedureStepID, "");
        put(*step, DCM_ScheduledProcedureStepDescription, "");
        put(*step, DCM_ScheduledPerformingPhysicianName, "");
    }
    if (condition.bad())
        return Status::failure(std::string("cannot make the query: ") + condition.text());
    return Status::success();
}

} // namespace

std::string todayDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y%m%d", &local);
    return date;
}

Status checkWorklistQuery(const WorklistQuery& query)
{
    // A blank AE title skips the check and matches steps of any station.
    if (!query.stationAeTitle.empty() && !isValidAeTitle(query.stationAeTitle))
        return Status::failure("the station AE title '" + query.stationAeTitle
                               + "' is not an AE title (1 to 16 characters)");
    if (!query.date.empty() && !isDateOrRange(query.date))
        return Status::failure("the date '" + query.date
                               + "' is not YYYYMMDD or YYYYMMDD-YYYYMMDD");
    if (!isKeyText(query.modality, 16))
        return Status::failure("the modality is not a code of up to 16 characters");
    if (!isKeyText(query.patientId, 64))
        return Status::failure("the patient id must be up to 64 characters, without backslash");
    // 64 characters of up to four UTF-8 bytes each gives a limit of 256 bytes.
    if (!isKeyText(query.patientName, 64 * 4))
        return Status::failure("the patient name must be up to 64 characters, without backslash");
    return Status::success();
}

WorklistAnswer queryWorklist(const PacsConnection& connection, const WorklistQuery& query,
                             SendStop* stop)
{
    const std::string provider = "Worklist " + describe(connection);
    WorklistAnswer answer;
    // Every failure message starts with the provider's description, and the partly filled answer
    // is returned with that status.
    const auto fail = [&](const std::string& why) {
        answer.status = Status::failure(provider + ": " + why);
        return answer;
    };
    if (Status valid = checkPacsConnection(connection); !valid.ok())
        return fail("cannot query: " + valid.message());
    if (Status valid = checkWorklistQuery(query); !valid.ok())
        return fail("cannot query: " + valid.message());
    DcmDataset keys;
    if (Status filled = fillKeys(keys, query); !filled.ok())
        return fail(filled.message());

    SigpipeHeld held;
    ScuAssociation association(connection, stop);
    DcmSCU& scu = association.scu();
    // Only uncompressed transfer syntaxes are proposed for the worklist model.
    scu.addPresentationContext(UID_FINDModalityWorklistInformationModel, uncompressedSyntaxes());
    std::uint16_t finalStatus = 0;
    std::size_t answers = 0;
    // Answers are numbered from 1 across all pending responses, skipped ones included, so the
    // third one failing to read is logged as "answer 3 left out". Only answers that read correctly
    // count toward kMostWorklistItems.
    association.setFindAnswerHandler([&](QRResponse& response) {
        if (!isPending(response.m_status)) {
            finalStatus = response.m_status;
            return true;
        }
        ++answers;
        // Once the cap is reached the handler returns false and marks the answer truncated, and no
        // further item is kept.
        if (answer.items.size() == kMostWorklistItems) {
            answer.truncated = true;
            return false;
        }
        WorklistItem item;
        const Status read = response.m_dataset == nullptr
            ? Status::failure("it holds no attributes")
            : readWorklistItem(*response.m_dataset, item);
        if (read.ok())
            answer.items.push_back(std::move(item));
        else
            answer.skipped.push_back(provider + ": answer " + std::to_string(answers)
                                     + " left out: " + read.message());
        return true;
    });

    OFCondition condition = association.open();
    if (condition.bad()) {
        // The open may fail after the connection was made, so an association left standing is
        // aborted.
        if (scu.isConnected())
            scu.abortAssociation();
        return fail("no association: " + association.explain(condition));
    }
    const T_ASC_PresentationContextID context =
        scu.findPresentationContextID(UID_FINDModalityWorklistInformationModel, "");
    // A context ID of 0 means the provider accepted no worklist context, so nothing can be sent.
    if (context == 0) {
        scu.releaseAssociation();
        return fail("it does not take worklist queries (Modality Worklist Information Model)");
    }
    condition = scu.sendFINDRequest(context, &keys, nullptr);
    if (condition.bad()) {
        scu.abortAssociation();
        // Items gathered before the failure are dropped, so a failed query never hands back a
        // partial list.
        answer.items.clear();
        return fail(std::string("the query failed: ") + condition.text());
    }
    // A truncated answer keeps the items gathered and a success status, and notes the cut in
    // `skipped`.
    if (answer.truncated) {
        // Answers are still coming: the association cannot be released in order.
        scu.abortAssociation();
        answer.skipped.push_back(provider + ": more than " + std::to_string(kMostWorklistItems)
                                 + " scheduled steps; the rest were left out");
        return answer;
    }
    scu.releaseAssociation();
    if (finalStatus != STATUS_Success) {
        // An error or warning final status also drops the items; the message shows the code in
        // hex, as "0xA700", beside DCMTK's text for it.
        answer.items.clear();
        return fail("the query failed (status " + hex(finalStatus) + " "
                    + DU_cfindStatusString(finalStatus) + ")");
    }
    return answer;
}

} // namespace archive
