/*
 * Validates and completes the patient, study and image attributes that the DICOM export writes.
 * completeDicomImageInfo fills blanks with defaults and fresh UIDs under the checked UID root, and
 * always issues a new SOP instance UID. checkDicomImageInfo then checks the texts against DICOM
 * length and character rules, along with the UIDs, codes, ranges, orientation and window, and
 * returns the first failure. rotatedOrientation turns a ROW\COLUMN orientation by quarter turns,
 * and bitsStoredFor and fullRangeWindow derive bits stored and a window from the pixel range.
 */
#include "archive_io/dicom_image_info.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <ctime>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

namespace archive {

namespace {

// Number of characters of valid UTF-8 text, or nothing when it is not UTF-8
// or holds a control character (DICOM texts of these kinds allow neither).
std::optional<std::size_t> characterCount(std::string_view text)
{
    // Each pass decodes one character from its lead and continuation bytes, so count is in
    // characters, not bytes.
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        if (lead < 0x80) {
            // C0 controls and DEL are refused here; the C1 range is refused further down.
            if (lead < 0x20 || lead == 0x7F)
                return std::nullopt;
            length = 1;
            codePoint = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return std::nullopt;
        }
        // A sequence cut off by the end of the text is refused.
        if (i + length > text.size())
            return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are not UTF-8.
        static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // "é" as C3 A9 decodes to 0xE9 and counts as one character; C0 80 decodes to 0, which is
        // below the smallest two-byte value 0x80, so it is refused as overlong.
        if (codePoint < kSmallest[length] || codePoint > 0x10FFFF
            || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return std::nullopt;
        if (codePoint >= 0x80 && codePoint < 0xA0)
            return std::nullopt; // C1 controls
        i += length;
    }
    return count;
}

Status checkText(std::string_view field, std::string_view text, std::size_t maxCharacters)
{
    const auto count = characterCount(text);
    if (!count)
        return Status::failure(std::string(field) + " holds a control character or is not UTF-8");
    // A backslash separates values in DICOM, so these single-valued texts may not hold one.
    if (text.find('\\') != std::string_view::npos)
        return Status::failure(std::string(field) + " must not hold a backslash");
    if (*count > maxCharacters)
        return Status::failure(std::string(field) + " is longer than "
                               + std::to_string(maxCharacters) + " characters");
    return Status::success();
}

// A person name: up to three groups separated by '=', of up to 64 characters each.
Status checkPersonName(std::string_view field, std::string_view name)
{
    std::size_t groups = 0, start = 0;
    while (true) {
        // When no '=' remains, npos makes substr take the rest of the name, and the loop ends
        // after checking that last group.
        const std::size_t end = name.find('=', start);
        const Status group = checkText(field, name.substr(start, end - start), 64);
        if (!group.ok())
            return group;
        // A group is checked before it is counted, so "A=B=C=D" fails only at its fourth group; an
        // empty name is one empty group and passes.
        if (++groups > 3)
            return Status::failure(std::string(field)
                                   + " has more than three '='-separated groups");
        if (end == std::string_view::npos)
            return Status::success();
        start = end + 1;
    }
}

Status checkUid(std::string_view field, const std::string& uid)
{
    if (!isValidUid(uid))
        return Status::failure(std::string(field) + " '" + uid + "' is not a valid UID");
    return Status::success();
}

// A date as DICOM writes it (DA): YYYYMMDD with a plausible month and day.
Status checkDate(std::string_view field, std::string_view date)
{
    const bool digits = date.size() == 8
        && std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Month and day are parsed only after all eight characters are digits, so stoi never sees
    // other text.
    const int month = digits ? std::stoi(std::string(date.substr(4, 2))) : 0;
    const int day = digits ? std::stoi(std::string(date.substr(6, 2))) : 0;
    // Any day from 1 to 31 passes in any month, and the year is not checked.
    if (!digits || month < 1 || month > 12 || day < 1 || day > 31)
        return Status::failure(std::string(field) + " '" + std::string(date)
                               + "' is not a date YYYYMMDD");
    return Status::success();
}

Status checkRequest(const RequestAttributes& request)
{
    const Status checks[] = {
        checkText("the requested procedure id", request.requestedProcedureId, 16),
        checkText("the requested procedure description", request.requestedProcedureDescription, 64),
        checkText("the scheduled procedure step id", request.scheduledStepId, 16),
        checkText("the scheduled procedure step description", request.scheduledStepDescription, 64),
    };
    for (const Status& check : checks)
        if (!check.ok())
            return check;
    return Status::success();
}

// Each axis holds an even-odd pair of indices, so flipping the lowest bit gives the opposite
// letter (F at 5 becomes H at 4), and index / 2 names the axis.
constexpr std::string_view kDirections = "LRAPHF"; // opposites side by side

char opposite(char direction)
{
    return kDirections[kDirections.find(direction) ^ 1];
}

} // namespace

std::string rotatedOrientation(const std::string& orientation, int degrees)
{
    // Anything but two letters joined by a backslash, or two letters on the same axis such as
    // "L\R", gives an empty string, which checkDicomImageInfo treats as invalid.
    if (orientation.size() != 3 || orientation[1] != '\\')
        return {};
    char row = orientation[0], column = orientation[2];
    const std::size_t rowIndex = kDirections.find(row), columnIndex = kDirections.find(column);
    if (rowIndex == std::string_view::npos || columnIndex == std::string_view::npos
        || rowIndex / 2 == columnIndex / 2)
        return {};
    // Each quarter turn clockwise: the new rows run against the old columns,
    // the new columns along the old rows.
    for (int turn = 0; turn < (degrees / 90) % 4; ++turn)
        std::tie(row, column) = std::make_pair(opposite(column), row);
    // For "L\F", one turn gives "H\L" and two turns give "R\H".
    return std::string{row, '\\', column};
}

Status completeDicomImageInfo(DicomImageInfo& info)
{
    // A bad UID root stops completion before any field is changed.
    const Status root = checkUidRoot(info.uidRoot);
    if (!root.ok())
        return root;
    if (info.patientName.empty())
        info.patientName = "Anonymous";
    if (info.patientId.empty())
        info.patientId = generateAnonymousPatientId();
    // A default time point means the acquisition time was never set.
    if (info.acquisitionTime == std::chrono::system_clock::time_point{})
        info.acquisitionTime = std::chrono::system_clock::now();
    // A study id is made only for a new study; an existing study keeps its id, even a blank one.
    if (info.studyInstanceUid.empty()) {
        info.studyInstanceUid = generateUid(info.uidRoot);
        if (info.studyId.empty()) {
            // A new study gets an id readers can show: its date and time.
            const std::time_t taken = std::chrono::system_clock::to_time_t(info.acquisitionTime);
            std::tm local{};
            localtime_r(&taken, &local);
            char id[32];
            // This pattern gives twelve digits, within the 16 characters checkDicomImageInfo
            // allows for a study id.
            std::strftime(id, sizeof id, "%Y%m%d%H%M", &local);
            info.studyId = id;
        }
    }
    if (info.seriesInstanceUid.empty())
        info.seriesInstanceUid = generateUid(info.uidRoot);
    // A new SOP instance UID is issued on every call, even when one was already set, so each
    // completion names a new image.
    info.sopInstanceUid = generateUid(info.uidRoot);
    return Status::success();
}

Status checkDicomImageInfo(const DicomImageInfo& info)
{
    // All checks run, and the first failure in this order is returned.
    const Status checks[] = {
        checkPersonName("the patient name", info.patientName),
        checkText("the patient id", info.patientId, 64),
        checkUid("the study instance UID", info.studyInstanceUid),
        checkUid("the series instance UID", info.seriesInstanceUid),
        checkUid("the SOP instance UID", info.sopInstanceUid),
        checkText("the study id", info.studyId, 16),
        checkText("the manufacturer", info.equipment.manufacturer, 64),
        checkText("the model name", info.equipment.modelName, 64),
        checkText("the software version", info.equipment.softwareVersion, 64),
        checkText("the detector id", info.detectorId, 16),
        checkText("the accession number", info.accessionNumber, 16),
        checkPersonName("the referring physician", info.referringPhysicianName),
        info.patientBirthDate.empty() ? Status::success()
                                      : checkDate("the birth date", info.patientBirthDate),
        info.request ? checkRequest(*info.request) : Status::success(),
    };
    for (const Status& check : checks)
        if (!check.ok())
            return check;
    if (!info.patientSex.empty() && info.patientSex != "M" && info.patientSex != "F"
        && info.patientSex != "O")
        return Status::failure("the patient's sex must be M, F, O or blank, not '" + info.patientSex
                               + "'");
    // The person-name and text checks pass an empty string, so blanks are refused here.
    if (info.patientName.empty() || info.patientId.empty())
        return Status::failure("the patient name and id must not be blank");
    if (info.seriesNumber < 0 || info.instanceNumber < 0)
        return Status::failure("the series and instance numbers must not be negative");
    if (info.bitsStored < 6 || info.bitsStored > 16)
        return Status::failure("bits stored must be 6 to 16, not "
                               + std::to_string(info.bitsStored));
    if (!(info.pixelSpacingMm > 0 && info.pixelSpacingMm <= 10))
        return Status::failure("the pixel spacing must be more than 0 and at most 10 mm");
    if (info.rotationDegrees != 0 && info.rotationDegrees != 90 && info.rotationDegrees != 180
        && info.rotationDegrees != 270)
        return Status::failure("the rotation must be 0, 90, 180 or 270 degrees, not "
                               + std::to_string(info.rotationDegrees));
    if (info.imageLaterality != "R" && info.imageLaterality != "L" && info.imageLaterality != "B"
        && info.imageLaterality != "U")
        return Status::failure("the image laterality must be R, L, B or U");
    // With a rotation of zero, rotatedOrientation only validates the form.
    if (rotatedOrientation(info.panelOrientation, 0).empty())
        return Status::failure(
            "the panel orientation '" + info.panelOrientation
            + "' is not ROW\\COLUMN, two of the letters L, R, A, P, H and F on different axes");
    // A window is required only for presentation, matching what the export writes.
    if (info.intent == PresentationIntent::ForPresentation
        && !(std::isfinite(info.windowCenter) && std::isfinite(info.windowWidth)
             && info.windowWidth >= 1 && std::abs(info.windowCenter) < 1e9
             && info.windowWidth < 1e9))
        return Status::failure("the window needs a finite centre and a width of at least 1");
    if (const std::optional<ExposureIndexValues>& ei = info.exposureIndex; ei
        && !(std::isfinite(ei->exposureIndex) && std::isfinite(ei->targetExposureIndex)
             && std::isfinite(ei->deviationIndex) && std::abs(ei->exposureIndex) < 1e9
             && std::abs(ei->targetExposureIndex) < 1e9 && std::abs(ei->deviationIndex) < 1e9))
        return Status::failure("the exposure index, its target and deviation must be finite");
    return Status::success();
}

// Never fewer than 14 bits: a maximum of 4095 has a bit width of 12 and gives 14, while 65535
// gives 16.
int bitsStoredFor(std::uint16_t maxValue)
{
    return std::max(14, int(std::bit_width(maxValue)));
}

void fullRangeWindow(int bitsStored, double& center, double& width)
{
    // The window spans the whole stored range: 14 bits gives a width of 16384, centred at 8192.
    width = std::ldexp(1.0, bitsStored);
    center = width / 2;
}

} // namespace archive
