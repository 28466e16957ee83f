#include "platform/profile.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/durable_file.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/text.h"

namespace fs = std::filesystem;

// File format, as the console's parameter and settings files have it:
//   [Section]
//   Key=Value
// Names are compared without regard to ASCII letter case, with the blanks
// around them ignored. Any other line (blank, comment, a line without '=',
// stray bytes) is kept as it is and never matches. Lines may be of any length.
// New files and new lines use CRLF, the profile files' customary line end;
// an existing file keeps the line end it has.
namespace profile {
namespace {

std::string trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.substr(begin, end - begin);
}

struct Lines {
    std::vector<std::string> text; // without line ends
    std::string lineEnd = "\r\n";
    bool endsWithLineEnd = true;
};

// Larger than any parameter or settings file; a bigger one is not ours.
constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

Lines splitLines(const std::string& all)
{
    Lines lines;
    size_t firstLf = all.find('\n');
    if (firstLf != std::string::npos && (firstLf == 0 || all[firstLf - 1] != '\r'))
        lines.lineEnd = "\n";
    size_t start = 0;
    while (start < all.size()) {
        size_t lf = all.find('\n', start);
        size_t stop = lf == std::string::npos ? all.size() : lf;
        std::string line = all.substr(start, stop - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.text.push_back(line);
        if (lf == std::string::npos) {
            lines.endsWithLineEnd = false;
            break;
        }
        start = lf + 1;
    }
    return lines;
}

// The file's lines; no lines at all for a missing file. Nothing, with the
// reason on stderr, for anything else that cannot be read: a FIFO or device
// in its place fails here at once instead of blocking the console.
std::optional<Lines> readLines(const fs::path& file)
{
    files::RegularFileRead read = files::readRegularFile(file.string(), kMaxFileBytes);
    if (read.missing)
        return Lines{};
    if (!read.ok) {
        std::fprintf(stderr, "profile: %s\n", read.error.c_str());
        return std::nullopt;
    }
    return splitLines(read.content);
}

// "[name]" -> name; nothing for any other line.
std::optional<std::string> sectionName(const std::string& line)
{
    std::string t = trim(line);
    if (t.size() >= 3 && t.compare(0, 3, "\xEF\xBB\xBF") == 0) // byte order mark
        t = trim(t.substr(3));
    if (t.empty() || t.front() != '[')
        return std::nullopt;
    size_t close = t.find(']');
    if (close == std::string::npos)
        return std::nullopt;
    return trim(t.substr(1, close - 1));
}

// "key=value" -> key (trimmed); nothing for a line without '='.
std::optional<std::string> keyName(const std::string& line)
{
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    return trim(line.substr(0, eq));
}

struct Location {
    std::optional<size_t> section; // index of the section's header line
    std::optional<size_t> key;     // index of the key's line
    size_t insertAt = 0;           // where a new key of the section goes
};

Location locate(const Lines& lines, const std::string& section, const std::string& key)
{
    Location where;
    const std::string wantedSection = trim(section);
    const std::string wantedKey = trim(key);
    bool inSection = false;
    for (size_t i = 0; i < lines.text.size(); ++i) {
        const std::string& line = lines.text[i];
        if (std::optional<std::string> name = sectionName(line)) {
            if (inSection)
                break; // the first matching section is the one in use
            if (equalIgnoringCase(*name, wantedSection)) {
                inSection = true;
                where.section = i;
                where.insertAt = i + 1;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!trim(line).empty())
            where.insertAt = i + 1; // after the section's last non-blank line
        std::optional<std::string> name = keyName(line);
        if (name && equalIgnoringCase(*name, wantedKey)) {
            where.key = i;
            return where;
        }
    }
    return where;
}

// The text after the key's '=', or nothing when the file, section or key is
// missing or the file cannot be read.
std::optional<std::string> rawValue(const std::string& logicalPath, const std::string& section,
                                    const std::string& key)
{
    std::optional<Lines> lines = readLines(paths::findExisting(logicalPath));
    if (!lines)
        return std::nullopt;
    Location where = locate(*lines, section, key);
    if (!where.key)
        return std::nullopt;
    const std::string& line = lines->text[*where.key];
    return line.substr(line.find('=') + 1);
}

} // namespace

int getInt(const std::string& logicalPath, const std::string& section, const std::string& key,
           int defaultValue)
{
    const std::optional<std::string> value = rawValue(logicalPath, section, key);
    return value ? leadingInt(value->c_str()) : defaultValue;
}

std::string getString(const std::string& logicalPath, const std::string& section,
                      const std::string& key, const std::string& defaultValue)
{
    const std::optional<std::string> value = rawValue(logicalPath, section, key);
    return value ? trim(*value) : defaultValue;
}

std::vector<std::string> keys(const std::string& logicalPath, const std::string& section)
{
    std::vector<std::string> names;
    const std::optional<Lines> lines = readLines(paths::findExisting(logicalPath));
    if (!lines)
        return names;
    bool inSection = false;
    for (const std::string& line : lines->text) {
        if (const std::optional<std::string> name = sectionName(line)) {
            if (inSection)
                break; // the first matching section is the one in use
            inSection = equalIgnoringCase(*name, trim(section));
        } else if (inSection) {
            if (const std::optional<std::string> key = keyName(line); key && !key->empty())
                names.push_back(*key);
        }
    }
    return names;
}

bool writeString(const std::string& logicalPath, const std::string& section, const std::string& key,
                 const std::string& value)
{
    return writeStrings(logicalPath, section, {{key, value}});
}

bool writeStrings(const std::string& logicalPath, const std::string& section,
                  const std::vector<std::pair<std::string, std::string>>& keysAndValues)
{
    const fs::path file = paths::findExisting(logicalPath);
    std::optional<Lines> read = readLines(file);
    if (!read)
        return false;
    Lines& lines = *read;

    for (const auto& [key, value] : keysAndValues) {
        const std::string newLine = trim(key) + "=" + value;
        Location where = locate(lines, section, key);
        if (where.key) {
            lines.text[*where.key] = newLine;
        } else if (where.section) {
            lines.text.insert(lines.text.begin() + long(where.insertAt), newLine);
        } else {
            if (!lines.text.empty() && !trim(lines.text.back()).empty())
                lines.text.push_back("");
            lines.text.push_back("[" + trim(section) + "]");
            lines.text.push_back(newLine);
            lines.endsWithLineEnd = true;
        }
    }

    std::string all;
    for (size_t i = 0; i < lines.text.size(); ++i) {
        all += lines.text[i];
        if (i + 1 < lines.text.size() || lines.endsWithLineEnd)
            all += lines.lineEnd;
    }
    if (const platform::Status written = files::writeFileDurably(file.string(), all);
        !written.ok()) {
        std::fprintf(stderr, "profile: %s\n", written.message().c_str());
        return false;
    }
    return true;
}

} // namespace profile
