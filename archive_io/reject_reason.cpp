#include "archive_io/reject_reason.h"

#include <array>

namespace archive {

namespace {

// The codes are DICOM's reasons for a rejection on quality grounds (the
// context group the "Rejected for Quality Reasons" title takes its modifiers
// from). A wrong patient is no quality reason and "other" says nothing
// coded, so those two carry the operator's words only.
constexpr std::array<RejectReasonInfo, 7> kReasons{{
    {RejectReason::Positioning, "positioning", "Positioning", "111209", "Positioning"},
    {RejectReason::PatientMotion, "patient-motion", "Patient motion", "111210", "Motion blur"},
    {RejectReason::Artefact, "artefact", "Artefact", "111207", "Image artifact(s)"},
    {RejectReason::OverExposure, "over-exposure", "Over-exposure", "111212", "Over exposed"},
    {RejectReason::UnderExposure, "under-exposure", "Under-exposure", "111211", "Under exposed"},
    {RejectReason::WrongPatient, "wrong-patient", "Wrong patient", "", ""},
    {RejectReason::Other, "other", "Other", "", ""},
}};

} // namespace

std::span<const RejectReasonInfo> rejectReasons()
{
    return kReasons;
}

const RejectReasonInfo& infoOf(RejectReason reason)
{
    for (const RejectReasonInfo& info : kReasons)
        if (info.reason == reason)
            return info;
    return kReasons.back(); // every enumerator is in the table
}

std::optional<RejectReason> rejectReasonFromCode(std::string_view code)
{
    for (const RejectReasonInfo& info : kReasons)
        if (info.code == code)
            return info.reason;
    return std::nullopt;
}

Status checkRejection(const Rejection& rejection)
{
    if (rejection.reason == RejectReason::Other && rejection.text.empty())
        return Status::failure("the reason \"Other\" needs a text saying what");
    if (rejection.text.size() > kLongestRejectText)
        return Status::failure("the reason's text is longer than "
                               + std::to_string(kLongestRejectText) + " characters");
    for (const char c : rejection.text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return Status::failure("the reason's text holds a control character");
    return Status::success();
}

std::string describe(const Rejection& rejection)
{
    std::string text(infoOf(rejection.reason).label);
    if (!rejection.text.empty())
        text += ": " + rejection.text;
    return text;
}

} // namespace archive
