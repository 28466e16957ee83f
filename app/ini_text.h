// The sections and keys of a small profile text read whole from a file of
// secrets (admin.ini, Accounts.ini), as any profile file reads: "[Section]"
// lines, "key=value" lines, blank lines and lines starting with ';' or '#'
// ignored, names in any letter case, values trimmed of blanks, the first
// occurrence of a key counting. Any thread.
#pragma once

#include <QByteArray>

#include <optional>
#include <utility>
#include <vector>

struct IniSection {
    QByteArray name;                                        // as written, trimmed
    std::vector<std::pair<QByteArray, QByteArray>> entries; // key in lower case, value

    // The first value of `key` (lower case) in this section.
    std::optional<QByteArray> value(const QByteArray& key) const;
};

// The sections in their order; lines before the first section are dropped.
std::vector<IniSection> parseIniText(const QByteArray& text);

// The first value of `key` (lower case) in any section called `section`
// (lower case), in file order.
std::optional<QByteArray> iniValue(const std::vector<IniSection>& sections,
                                   const QByteArray& section, const QByteArray& key);
