#include "audit/audit_chain.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/regular_file.h"

namespace audit {
namespace {

constexpr std::string_view kSeqField = "{\"seq\":";
constexpr std::string_view kPrevField = ",\"prev\":\"";
constexpr std::string_view kLineEnd = "\"}";
// How the console records a log it found broken (AuditLog::open).
constexpr std::string_view kBrokenRecord = "\"event\":\"audit.broken\",\"object\":\"line ";

struct ParsedLine {
    std::size_t seq = 0;
    std::string prev;
};

bool isHex(std::string_view text)
{
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::optional<std::size_t> number(std::string_view text)
{
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Only the two fields the chain needs; the writer puts them first and last.
std::optional<ParsedLine> parse(std::string_view line)
{
    if (line.substr(0, kSeqField.size()) != kSeqField)
        return std::nullopt;
    const std::size_t comma = line.find(',', kSeqField.size());
    if (comma == std::string_view::npos)
        return std::nullopt;
    const auto seq = number(line.substr(kSeqField.size(), comma - kSeqField.size()));
    const std::size_t tail = kPrevField.size() + kHashHexLength + kLineEnd.size();
    if (!seq || line.size() < comma + tail)
        return std::nullopt;
    const std::string_view end = line.substr(line.size() - tail);
    const std::string_view prev = end.substr(kPrevField.size(), kHashHexLength);
    if (end.substr(0, kPrevField.size()) != kPrevField || end.substr(end.size() - 2) != kLineEnd
        || !isHex(prev))
        return std::nullopt;
    return ParsedLine{*seq, std::string(prev)};
}

std::vector<std::string_view> splitLines(std::string_view log, bool& cutShort)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < log.size()) {
        const std::size_t newline = log.find('\n', start);
        if (newline == std::string_view::npos) {
            cutShort = true;
            lines.push_back(log.substr(start));
            break;
        }
        lines.push_back(log.substr(start, newline - start));
        start = newline + 1;
    }
    return lines;
}

Verification broken(std::size_t lines, std::size_t line, std::string reason)
{
    return {false, lines, line, "line " + std::to_string(line) + ": " + std::move(reason)};
}

// The first line that differs from what was written, given that line `i`
// (1-based) is the first whose link to the one before it fails.
// `headHash` is the newest line's hash as the head file has it, if known.
Verification firstBreak(const std::vector<std::string_view>& lines,
                        const std::vector<std::string>& hashes, std::size_t i,
                        const ParsedLine& parsed, const std::optional<std::string>& headHash)
{
    const std::size_t n = lines.size();
    const std::string& before = i >= 2 ? hashes[i - 2] : firstPreviousHash();
    if (parsed.prev == before) // linked, but out of its place
        return broken(n, i, "holds number " + std::to_string(parsed.seq));
    // Line i belonged right after line i-2: line i-1 was put in between,
    // unless line i repeats it (then line i is the copy put in).
    if (i >= 2 && parsed.prev == (i >= 3 ? hashes[i - 3] : firstPreviousHash()))
        return lines[i - 1] == lines[i - 2] ? broken(n, i, "repeats the line before it")
                                            : broken(n, i - 1, "was inserted");
    if (parsed.seq > i)
        return broken(n, i, "line " + std::to_string(i) + " is missing");
    // Line i-1 was changed, unless line i itself is out of the chain on both
    // sides (an edited "prev" or an inserted line).
    bool nextFits = !headHash || *headHash == hashes[i - 1];
    if (i < n) {
        const std::optional<ParsedLine> next = parse(lines[i]);
        nextFits = next && next->prev == hashes[i - 1];
    }
    if (i == 1 || parsed.seq != i || !nextFits)
        return broken(n, i, "does not follow the line before it");
    return broken(n, i - 1, "was changed");
}

} // namespace

std::string firstPreviousHash()
{
    return std::string(kHashHexLength, '0');
}

std::string hashLine(std::string_view line)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(line.data()), line.size());
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(kHashHexLength);
    for (unsigned char b : digest) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

std::string headPathOf(const std::string& logPath)
{
    const std::size_t slash = logPath.find_last_of('/');
    const std::size_t dot = logPath.find_last_of('.');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (hasExtension ? logPath.substr(0, dot) : logPath) + ".head";
}

std::string headText(std::size_t seq, const std::string& hash)
{
    return std::to_string(seq) + " " + hash + "\n";
}

Verification verifyText(std::string_view log, const std::string* head)
{
    bool cutShort = false;
    const std::vector<std::string_view> lines = splitLines(log, cutShort);
    const std::size_t n = lines.size();
    std::size_t headSeq = 0;
    std::optional<std::string> headHash;
    if (head != nullptr) {
        std::istringstream in(*head);
        std::string hash;
        if (in >> headSeq >> hash && hash.size() == kHashHexLength && isHex(hash))
            headHash = hash;
    }
    std::vector<std::string> hashes;
    hashes.reserve(n);
    for (std::size_t i = 1; i <= n; ++i) {
        const std::optional<ParsedLine> parsed = parse(lines[i - 1]);
        if (!parsed)
            return broken(n, i, "is not an audit record");
        hashes.push_back(hashLine(lines[i - 1]));
        const std::string& before = i >= 2 ? hashes[i - 2] : firstPreviousHash();
        if (parsed->seq != i || parsed->prev != before)
            return firstBreak(lines, hashes, i, *parsed, headHash);
    }
    if (cutShort)
        return broken(n, n, "has no end of line");
    if (head == nullptr)
        return broken(n, n + 1, "the head file is missing");
    if (!headHash)
        return broken(n, n + 1, "the head file is damaged");
    if (headSeq > n)
        return broken(n, n + 1, "the log ends before line " + std::to_string(headSeq));
    if (headSeq < n)
        return broken(n, headSeq + 1, "comes after the newest line the head file records");
    const std::string& newest = n == 0 ? firstPreviousHash() : hashes.back();
    if (*headHash != newest)
        return broken(n, std::max<std::size_t>(n, 1), "does not match the head file");
    // A break the console found at start stays a break, although the lines
    // after it chain on and the head was written anew.
    for (std::size_t i = 1; i <= n; ++i) {
        const std::size_t at = lines[i - 1].find(kBrokenRecord);
        if (at == std::string_view::npos)
            continue;
        const std::string_view said = lines[i - 1].substr(at + kBrokenRecord.size());
        const std::optional<std::size_t> line = number(said.substr(0, said.find(':')));
        Verification found =
            broken(n, line.value_or(i),
                   "found broken at start, as line " + std::to_string(i) + " records");
        found.recorded = true;
        return found;
    }
    return {true, n, 0, {}};
}

std::optional<std::string> readWholeFile(const std::string& path)
{
    // Through the platform's reader: a FIFO or device put in place of the log
    // is refused at once instead of holding "audit verify" or the console.
    files::RegularFileRead read =
        files::readRegularFile(path, std::numeric_limits<std::size_t>::max());
    if (!read.ok)
        return std::nullopt;
    return std::move(read.content);
}

Verification verifyLog(const std::string& logPath)
{
    const std::optional<std::string> log = readWholeFile(logPath);
    if (!log)
        return {false, 0, 1, "cannot read '" + logPath + "'"};
    const std::optional<std::string> head = readWholeFile(headPathOf(logPath));
    return verifyText(*log, head ? &*head : nullptr);
}

} // namespace audit
