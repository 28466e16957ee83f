/*
 * Builds bright frame names from levels and reads levels back out of list entries. Splits the
 * bright list file's text into entries, refusing any piece that could lead outside the calibration
 * folder, and writes names back as list text. notAPlainName is the single test behind both
 * IsPlainFileName and the filtering in BrightListEntries.
 */
#include "calibration/bright_list.h"

#include <algorithm>
#include <cstdio>

#include "platform/text.h"

namespace calibration {
namespace {

bool isListSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Why a piece of the list file cannot be a name in the calibration folder,
// or nullptr when it can.
const char* notAPlainName(std::string_view piece)
{
    if (piece.size() > size_t(kMaxBrightEntryLength))
        return "longer than 63 characters";
    if (piece == "." || piece == "..")
        return "not a file name";
    // The view is given an explicit length of 3 so the NUL joins the set; built from the plain
    // literal, the set would end before it.
    if (piece.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return "not a plain file name";
    return nullptr;
}

} // namespace

bool IsPlainFileName(std::string_view name)
{
    return notAPlainName(name) == nullptr;
}

QString BrightFileName(int level)
{
    // Level 42 takes "BRIGHT_000%d.raw" and gives BRIGHT_00042.raw; from 10000 up the level is
    // printed with no padding, however many digits it has.
    const char* format = level < 10 ? "BRIGHT_0000%d.raw"
        : level < 100               ? "BRIGHT_000%d.raw"
        : level < 1000              ? "BRIGHT_00%d.raw"
        : level < 10000             ? "BRIGHT_0%d.raw"
                                    : "BRIGHT_%d.raw";
    return QString::asprintf(format, level);
}

int ParseBrightLevel(const QString& entry)
{
    static const QString kPrefixLetters = QStringLiteral("BRIGHT_");
    static const QString kSuffixLetters = QStringLiteral(".raw");
    qsizetype begin = 0;
    qsizetype end = entry.size();
    // Single letters are trimmed, not the literal prefix, so any mix counts: "GRIB_7.war" loses
    // "GRIB_" here and ".war" below, leaving "7".
    while (begin < end && kPrefixLetters.contains(entry[begin]))
        ++begin;
    while (end > begin && kSuffixLetters.contains(entry[end - 1]))
        --end;
    return leadingInt(entry.mid(begin, end - begin));
}

QStringList BrightListEntries(std::string_view text)
{
    QStringList entries;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isListSpace(text[at]))
            ++at;
        const size_t begin = at;
        while (at < text.size() && !isListSpace(text[at]))
            ++at;
        // Only trailing white space leaves the piece empty, which ends the scan.
        if (at == begin)
            break;
        const std::string_view piece = text.substr(begin, at - begin);
        if (const char* reason = notAPlainName(piece)) {
            std::fprintf(stderr, "Bright_List.txt: entry \"%.*s\" left out: %s\n",
                         int(std::min<size_t>(piece.size(), 80)), piece.data(), reason);
            // A refused piece is skipped, and reading goes on with the rest of the text.
            continue;
        }
        entries << QString::fromUtf8(piece.data(), qsizetype(piece.size()));
    }
    return entries;
}

std::string BrightListText(const QStringList& names)
{
    std::string text;
    for (const QString& name : names) {
        text += name.toStdString();
        text += '\n';
    }
    return text;
}

} // namespace calibration
