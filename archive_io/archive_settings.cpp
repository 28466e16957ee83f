/*
 * Reads and writes the console's INI-style settings file, which has an [Archive] and a [Worklist]
 * section. readArchiveSettings goes line by line, lowers section names and keys, and passes each
 * KEY=VALUE to apply or applyWorklist, which check the value and set one field. Anything unusable
 * becomes a warning, and the field keeps its earlier value. writeArchiveSettings runs every value
 * through the same functions on a scratch ArchiveSettings before building the text, so it never
 * writes a value the reader would refuse. applyWorklist reuses apply for its connection keys.
 */
#include "archive_io/archive_settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <system_error>

#include "archive_io/durable_write.h"
#include "platform/regular_file.h"

namespace archive {

namespace {

// This is the byte limit passed to readRegularFile: 64 KiB.
constexpr std::uintmax_t kLargestFile = 64 * 1024;
// Section names are compared after lowering, so [Archive] and [ARCHIVE] both match.
constexpr const char* kSection = "archive";
constexpr const char* kWorklistSection = "worklist";

std::string_view trimmed(std::string_view text)
{
    // Carriage return counts as blank, so each line of a CRLF file, which getline leaves ending in
    // \r, trims cleanly.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string lowered(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

template <typename Number>
bool parseNumber(std::string_view text, Number& value)
{
    // The whole text must be consumed: "80" parses, "8O" fails on end, and "-1" or out-of-range
    // numbers fail on error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// A file's path: blank, or printable text (a settings line cannot hold more).
bool isPathText(std::string_view text)
{
    // A newline or other control character in a value would break the line when it is read back,
    // so such values are refused. Other bytes, UTF-8 included, pass.
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

enum class Applied { Ok, InvalidValue, UnknownKey };

// Applies one key (lower case); an invalid value leaves the setting as it was.
Applied apply(const std::string& key, std::string_view value, ArchiveSettings& s)
{
    // Every branch returns before touching its field when the value is refused.
    if (key == "host") {
        if (!value.empty() && !isValidHost(value))
            return Applied::InvalidValue;
        s.pacs.host = std::string(value);
    } else if (key == "port") {
        unsigned port = 0;
        if (!parseNumber(value, port) || port == 0 || port > 65535)
            return Applied::InvalidValue;
        s.pacs.port = std::uint16_t(port);
    } else if (key == "calledaetitle" || key == "callingaetitle") {
        if (!value.empty() && !isValidAeTitle(value))
            return Applied::InvalidValue;
        (key == "calledaetitle" ? s.pacs.calledAeTitle : s.pacs.callingAeTitle) =
            std::string(value);
    } else if (key == "timeoutseconds") {
        int seconds = 0;
        if (!parseNumber(value, seconds) || seconds < 1 || seconds > kLongestTimeoutSeconds)
            return Applied::InvalidValue;
        s.pacs.timeoutSeconds = seconds;
    } else if (key == "commitmentport") {
        unsigned port = 0;
        // Unlike port, 0 is accepted here.
        if (!parseNumber(value, port) || port > 65535)
            return Applied::InvalidValue;
        s.commitmentPort = std::uint16_t(port);
    } else if (key == "tls" || key == "tlsverifypeer") {
        // Only the exact strings 0 and 1 are accepted: "true" or "yes" are refused.
        if (value != "0" && value != "1")
            return Applied::InvalidValue;
        (key == "tls" ? s.pacs.tls.enabled : s.pacs.tls.verifyPeer) = value == "1";
    } else if (key == "tlscertificate" || key == "tlsprivatekey" || key == "tlstrustedca") {
        if (!isPathText(value))
            return Applied::InvalidValue;
        std::string& path = key == "tlscertificate" ? s.pacs.tls.certificate
            : key == "tlsprivatekey"                ? s.pacs.tls.privateKey
                                                    : s.pacs.tls.trustedCa;
        path = std::string(value);
    } else if (key == "autosend") {
        if (value != "0" && value != "1")
            return Applied::InvalidValue;
        s.autoSend = value == "1";
    } else if (key == "presentationintent") {
        // The value is compared lower-cased, so the upper-case form writeArchiveSettings emits
        // reads back.
        const std::string intent = lowered(value);
        if (intent != "for presentation" && intent != "for processing")
            return Applied::InvalidValue;
        s.intent = intent == "for presentation" ? PresentationIntent::ForPresentation
                                                : PresentationIntent::ForProcessing;
    } else if (key == "pixelspacingmm") {
        double spacing = 0;
        // The test is written as !(...) so that a NaN, for which every comparison is false, is
        // refused too, since from_chars can parse "nan".
        if (!parseNumber(value, spacing) || !(spacing > 0 && spacing <= 10))
            return Applied::InvalidValue;
        s.pixelSpacingMm = spacing;
    } else if (key == "panelorientation") {
        // An orientation counts as valid when rotatedOrientation with no rotation gives a
        // non-empty result.
        if (rotatedOrientation(std::string(value), 0).empty())
            return Applied::InvalidValue;
        s.panelOrientation = std::string(value);
    } else if (key == "uidroot") {
        if (!checkUidRoot(value).ok())
            return Applied::InvalidValue;
        s.uidRoot = std::string(value);
    } else {
        return Applied::UnknownKey;
    }
    return Applied::Ok;
}

// The worklist provider's keys: its connection keys as the archive's, the
// station's title in place of the calling one, and the modality.
Applied applyWorklist(const std::string& key, std::string_view value, WorklistSettings& w)
{
    if (key == "modality") {
        // A modality is 1 to 16 characters of upper-case letters, digits and underscore: "DX"
        // passes, while "dx" or a blank fails.
        const bool code = !value.empty() && value.size() <= 16
            && std::all_of(value.begin(), value.end(), [](char c) {
                   return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
               });
        if (!code)
            return Applied::InvalidValue;
        w.modality = std::string(value);
        return Applied::Ok;
    }
    // Other [Archive] keys, such as tls or autosend, are unknown in this section.
    if (key != "host" && key != "port" && key != "calledaetitle" && key != "stationaetitle"
        && key != "timeoutseconds")
        return Applied::UnknownKey;
    // The provider is copied into a scratch ArchiveSettings so apply's checks are reused. A
    // refused value leaves the copy unchanged, so copying it back leaves the provider as it was.
    ArchiveSettings connection;
    connection.pacs = w.provider;
    const Applied applied =
        apply(key == "stationaetitle" ? "callingaetitle" : key, value, connection);
    w.provider = connection.pacs;
    return applied;
}

std::string spacingText(double spacing)
{
    char text[32];
    // %.10g gives up to ten significant digits without trailing zeros: 0.15 becomes "0.15", and
    // from_chars reads that back.
    std::snprintf(text, sizeof text, "%.10g", spacing);
    return text;
}

} // namespace

Status readArchiveSettings(const std::filesystem::path& path, ArchiveSettings& settings,
                           std::vector<std::string>& warnings)
{
    // Read without waiting on a FIFO or device put in its place.
    files::RegularFileRead file = files::readRegularFile(path.string(), kLargestFile);
    // A missing file is not an error: the settings stay as passed in and no warning is added.
    if (file.missing)
        return Status::success();
    if (!file.ok)
        return Status::failure("cannot read " + file.error);
    // Editors on the console's original platform start UTF-8 files with a byte-order mark.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (std::string_view(file.content).substr(0, kByteOrderMark.size()) == kByteOrderMark)
        file.content.erase(0, kByteOrderMark.size());
    std::istringstream text(std::move(file.content));

    // Parsing goes into a copy, so keys absent from the file keep the caller's values.
    ArchiveSettings read = settings;
    std::string line;
    std::string section;
    // number counts every line, blank and comment lines too, so each warning names the line as it
    // stands in the file.
    for (int number = 1; std::getline(text, line); ++number) {
        const std::string_view content = trimmed(line);
        const std::string where = path.filename().string() + " line " + std::to_string(number);
        if (content.empty() || content.front() == ';' || content.front() == '#')
            continue;
        if (content.front() == '[') {
            // A line that starts with [ but does not end with ] leaves the current section
            // unchanged.
            if (content.back() != ']') {
                warnings.push_back(where + ": not a section header; ignored");
                continue;
            }
            // "[ Worklist ]" becomes "worklist".
            section = lowered(trimmed(content.substr(1, content.size() - 2)));
            continue;
        }
        const std::size_t equals = content.find('=');
        // This warning is given in any section, because it is tested before the section is.
        if (equals == std::string_view::npos) {
            warnings.push_back(where + ": not KEY=VALUE; ignored");
            continue;
        }
        // Lines in other sections, or before any header, are skipped without a warning.
        if (section != kSection && section != kWorklistSection)
            continue;
        // Only the first = splits the line: "A = b=c" gives key "a" and value "b=c".
        const std::string key = lowered(trimmed(content.substr(0, equals)));
        const std::string_view value = trimmed(content.substr(equals + 1));
        // A key repeated within a section is applied again, so its last valid line wins.
        const Applied applied = section == kSection ? apply(key, value, read)
                                                    : applyWorklist(key, value, read.worklist);
        // Warnings quote the key as typed, not lowered.
        if (applied == Applied::UnknownKey)
            warnings.push_back(where + ": unknown key '"
                               + std::string(trimmed(content.substr(0, equals))) + "'; ignored");
        else if (applied == Applied::InvalidValue)
            warnings.push_back(where + ": '" + std::string(value) + "' is not a valid value for "
                               + std::string(trimmed(content.substr(0, equals)))
                               + "; the default is kept");
    }
    settings = read;
    return Status::success();
}

Status writeArchiveSettings(const std::filesystem::path& path, const ArchiveSettings& settings)
{
    // These defaults serve only as a target for apply, so each value is checked as the reader
    // would check it.
    ArchiveSettings check;
    const std::string spacing = spacingText(settings.pixelSpacingMm);
    const struct {
        const char* key;
        std::string value;
    } entries[] = {
        {"Host", settings.pacs.host},
        {"Port", std::to_string(settings.pacs.port)},
        {"CalledAETitle", settings.pacs.calledAeTitle},
        {"CallingAETitle", settings.pacs.callingAeTitle},
        {"TimeoutSeconds", std::to_string(settings.pacs.timeoutSeconds)},
        {"CommitmentPort", std::to_string(settings.commitmentPort)},
        {"TLS", settings.pacs.tls.enabled ? "1" : "0"},
        {"TLSCertificate", settings.pacs.tls.certificate},
        {"TLSPrivateKey", settings.pacs.tls.privateKey},
        {"TLSTrustedCA", settings.pacs.tls.trustedCa},
        {"TLSVerifyPeer", settings.pacs.tls.verifyPeer ? "1" : "0"},
        {"AutoSend", settings.autoSend ? "1" : "0"},
        {"PresentationIntent",
         settings.intent == PresentationIntent::ForPresentation ? "FOR PRESENTATION"
                                                                : "FOR PROCESSING"},
        {"PixelSpacingMm", spacing},
        {"PanelOrientation", settings.panelOrientation},
        {"UidRoot", settings.uidRoot},
    };
    // TLS is checked as a whole first, because its fields are checked one by one below only as
    // text.
    if (const Status tls = checkDicomTls(settings.pacs.tls); !tls.ok())
        return Status::failure("cannot write '" + path.string() + "': " + tls.message());
    std::string text = "[Archive]\n";
    for (const auto& entry : entries) {
        // The first refused value stops the write before anything reaches the file. The key is
        // lowered because apply matches lower-case names.
        if (apply(lowered(entry.key), entry.value, check) != Applied::Ok)
            return Status::failure("cannot write '" + path.string() + "': '" + entry.value
                                   + "' is not a valid value for " + entry.key);
        text += std::string(entry.key) + "=" + entry.value + "\n";
    }
    const WorklistSettings& worklist = settings.worklist;
    const struct {
        const char* key;
        std::string value;
    } worklistEntries[] = {
        {"Host", worklist.provider.host},
        {"Port", std::to_string(worklist.provider.port)},
        {"CalledAETitle", worklist.provider.calledAeTitle},
        {"StationAETitle", worklist.provider.callingAeTitle},
        {"Modality", worklist.modality},
        {"TimeoutSeconds", std::to_string(worklist.provider.timeoutSeconds)},
    };
    // A blank line precedes the second header, and the reader skips it.
    text += "\n[Worklist]\n";
    for (const auto& entry : worklistEntries) {
        // check.worklist starts from defaults, and each call sets only its own field, so every
        // value is judged on its own.
        if (applyWorklist(lowered(entry.key), entry.value, check.worklist) != Applied::Ok)
            return Status::failure("cannot write '" + path.string() + "': '" + entry.value
                                   + "' is not a valid value for the worklist's " + entry.key);
        text += std::string(entry.key) + "=" + entry.value + "\n";
    }
    // The text goes out in one call to writeFileDurably, whose Status is returned as it is.
    return writeFileDurably(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace archive
