/*
 * Parses INI text into an ordered list of sections of key/value pairs, and looks values up in it.
 * Keys are lowercased at parse time; values keep their case. Lookups compare the key exactly and
 * lowercase only the section name read from the file, so callers must pass both the section and
 * the key in lower case.
 */
#include "app/ini_text.h"

#include <QList>

std::optional<QByteArray> IniSection::value(const QByteArray& key) const
{
    // When a key repeats within a section, the first occurrence wins.
    for (const auto& [name, text] : entries)
        if (name == key)
            return text;
    return std::nullopt;
}

std::vector<IniSection> parseIniText(const QByteArray& text)
{
    std::vector<IniSection> sections;
    // The text is split on '\n' only. trimmed then strips a trailing '\r', so CRLF files parse the
    // same as LF files.
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        // Blank lines and lines beginning with ';' or '#' are skipped.
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            // For example, "[Security]" gives close 9 and the name "Security". A line with no ']'
            // gives close -1 and falls to the placeholder name "[".
            const qsizetype close = line.indexOf(']');
            // A broken header opens a section nobody looks up, so that its
            // keys are not taken for the section before it.
            sections.push_back(
                {close > 0 ? line.mid(1, close - 1).trimmed() : QByteArray("["), {}});
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        // Key lines before the first header, and lines without '=', are dropped.
        if (sections.empty() || equals < 0)
            continue;
        // The split is at the first '=', so "Host = a=b" gives the key "host" and the value "a=b".
        sections.back().entries.emplace_back(line.left(equals).trimmed().toLower(),
                                             line.mid(equals + 1).trimmed());
    }
    return sections;
}

std::optional<QByteArray> iniValue(const std::vector<IniSection>& sections,
                                   const QByteArray& section, const QByteArray& key)
{
    // Sections are searched in file order. When a section name appears twice, a key missing from
    // the first occurrence is still found in a later one.
    for (const IniSection& candidate : sections)
        if (candidate.name.toLower() == section)
            if (std::optional<QByteArray> found = candidate.value(key))
                return found;
    return std::nullopt;
}
