/*
 * Writes and reads the reject log as CSV. appendRejectEntry reads the whole file, adds the header
 * when it is empty plus one line built by lineOf and field, and writes it all back durably.
 * readRejectLog cuts the file into lines, splits each with splitLine and requires the exact header
 * first. The reason is stored as its code and turned back through rejectReasonFromCode.
 */
#include "archive_io/reject_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/durable_file.h"
#include "platform/owner_only_folder.h"
#include "platform/regular_file.h"

namespace archive {

namespace {

constexpr const char* kHeader = "time,procedure,reason,text,operator,view,study_instance_uid,"
                                "series_instance_uid,sop_instance_uid,archive";
constexpr std::size_t kFields = 10;
// Passed as the largest size to readRegularFile, both when appending and when reading.
constexpr std::size_t kLargestLog = std::size_t(64) << 20; // some hundred thousand rejects

// Quoted when it must be. A field a spreadsheet would take for a formula
// gets a leading apostrophe: the operator's words must never run there.
std::string field(const std::string& value)
{
    std::string text = value;
    // "=SUM(A1)" becomes "'=SUM(A1)". The apostrophe stays in the file, and readRejectLog returns
    // it as part of the field.
    if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@'))
        text.insert(text.begin(), '\'');
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    // Inner quotes are doubled: a"b,c is written as "a""b,c".
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string lineOf(const RejectEntry& e)
{
    // The order matches kHeader, and readRejectLog takes the fields back by index in the same
    // order.
    const std::string fields[kFields] = {e.time,
                                         e.procedure,
                                         std::string(infoOf(e.reason).code),
                                         e.text,
                                         e.operatorName,
                                         e.view,
                                         e.studyInstanceUid,
                                         e.seriesInstanceUid,
                                         e.sopInstanceUid,
                                         e.archive};
    std::string line;
    for (std::size_t i = 0; i < kFields; ++i)
        line += (i == 0 ? "" : ",") + field(fields[i]);
    return line + "\n";
}

// Splits one line into its fields; false when a quote is left open or a
// quoted field runs into other text.
bool splitLine(const std::string& line, std::vector<std::string>& fields)
{
    // Starts with one empty field, so an empty line gives one field and ",," gives three.
    fields.assign(1, std::string());
    bool quoted = false, wasQuoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"')
                fields.back() += c;
            else if (i + 1 < line.size() && line[i + 1] == '"')
                fields.back() += line[++i];
            else
                quoted = false;
        } else if (c == ',') {
            fields.emplace_back();
            wasQuoted = false;
        } else if (c == '"' && fields.back().empty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (wasQuoted) {
            return false;
        } else {
            fields.back() += c;
        }
    }
    return !quoted;
}

} // namespace

std::string rejectTimeNow()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    // localtime_r fills the caller's struct, so calls on several threads share no result buffer.
    localtime_r(&now, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    return text;
}

Status appendRejectEntry(const std::filesystem::path& file, const RejectEntry& entry)
{
    if (Status created = files::createOwnerOnlyFolder(file.parent_path().string()); !created.ok())
        return created;
    std::string content;
    const files::RegularFileRead read =
        files::readRegularFile(file.string(), kLargestLog, files::Symlinks::Refuse);
    if (read.ok)
        content = read.content;
    else if (!read.missing)
        return Status::failure(read.error);
    if (content.empty())
        content = std::string(kHeader) + "\n";
    else if (content.back() != '\n')
        content += '\n'; // an earlier line cut short stays a line of its own
    content += lineOf(entry);
    // The whole file is written back as it was read plus one line, so two writers at once would
    // each drop the other's line; hence one writer at a time.
    return files::writeFileDurably(file.string(), content, files::FileAccess::OwnerOnly);
}

Status readRejectLog(const std::filesystem::path& file, std::vector<RejectEntry>& entries)
{
    entries.clear();
    const files::RegularFileRead read =
        files::readRegularFile(file.string(), kLargestLog, files::Symlinks::Refuse);
    if (read.missing)
        return Status::success();
    if (!read.ok)
        return Status::failure(read.error);
    // Entries are gathered here and reach the caller only when every line has passed, so a failure
    // leaves `entries` empty.
    std::vector<RejectEntry> found;
    std::size_t start = 0, number = 0;
    std::vector<std::string> fields;
    while (start < read.content.size()) {
        std::size_t end = read.content.find('\n', start);
        if (end == std::string::npos)
            end = read.content.size();
        std::string line = read.content.substr(start, end - start);
        // A final newline leaves start at the size, so no empty last line is read.
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (number == 1 && line == kHeader)
            continue;
        const auto bad = [&](const std::string& why) {
            return Status::failure("'" + file.string() + "' line " + std::to_string(number) + ": "
                                   + why);
        };
        if (number == 1)
            return bad("it is not a reject log");
        if (!splitLine(line, fields) || fields.size() != kFields)
            return bad("not " + std::to_string(kFields) + " comma-separated fields");
        const auto reason = rejectReasonFromCode(fields[2]);
        if (!reason)
            return bad("unknown reason '" + fields[2] + "'");
        found.push_back({fields[0], fields[1], *reason, fields[3], fields[4], fields[5], fields[6],
                         fields[7], fields[8], fields[9]});
    }
    entries = std::move(found);
    return Status::success();
}

std::vector<std::pair<RejectReason, std::size_t>>
countByReason(const std::vector<RejectEntry>& entries)
{
    std::vector<std::pair<RejectReason, std::size_t>> counts;
    // Each reason costs one pass over the entries.
    for (const RejectReasonInfo& info : rejectReasons()) {
        std::size_t n = 0;
        for (const RejectEntry& entry : entries)
            n += entry.reason == info.reason ? 1 : 0;
        if (n > 0)
            counts.emplace_back(info.reason, n);
    }
    return counts;
}

} // namespace archive
