// Why an image was rejected: one of a fixed list, so that the reject log can
// be counted by reason and the rejection note names a coded reason where the
// DICOM vocabulary has one. Any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "archive_io/status.h"

namespace archive {

enum class RejectReason {
    Positioning,
    PatientMotion,
    Artefact,
    OverExposure,
    UnderExposure,
    WrongPatient,
    Other, // needs a text saying what
};

struct RejectReasonInfo {
    RejectReason reason;
    std::string_view code;  // the command line's and the reject log's name ("patient-motion")
    std::string_view label; // what the operator reads ("Patient motion")
    // The DICOM code of the reason (scheme DCM) for the note's title
    // modifier, or empty where the vocabulary of quality reasons has none.
    std::string_view dcmCode;
    std::string_view dcmMeaning;
};

// Every reason, in the order the operator is offered them.
std::span<const RejectReasonInfo> rejectReasons();
const RejectReasonInfo& infoOf(RejectReason reason);
// The reason of a code as rejectReasons() writes it; any other text is none.
std::optional<RejectReason> rejectReasonFromCode(std::string_view code);

// A reason and, for Other (where it is required) or any reason, the
// operator's words: at most kLongestRejectText characters, printable.
inline constexpr std::size_t kLongestRejectText = 256;
struct Rejection {
    RejectReason reason = RejectReason::Other;
    std::string text;
};
Status checkRejection(const Rejection& rejection);
// "Patient motion", or "Other: grid lines" with the operator's words.
std::string describe(const Rejection& rejection);

} // namespace archive
