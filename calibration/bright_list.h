// Bright frame names and the text of the bright list file "Bright_List.txt".
//
// A bright frame is named after its signal level: "BRIGHT_" and the level in
// five digits with leading zeros, then ".raw" (level 1234: BRIGHT_01234.raw).
// The list file holds the names, one per line, each followed by a line feed.
// Qt-light: names are QStrings, file texts bytes (UTF-8).
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

namespace calibration {

// The longest entry a list file may hold; a bright frame's name is 16.
inline constexpr int kMaxBrightEntryLength = 63;

// "BRIGHT_0000%d.raw" below 10, "BRIGHT_000%d.raw" below 100, "BRIGHT_00%d.raw"
// below 1000, "BRIGHT_0%d.raw" below 10000, else "BRIGHT_%d.raw".
QString BrightFileName(int level);

// The level in a list entry: the leading run of the letters of "BRIGHT_" and
// the trailing run of those of ".raw" are cut off, and what remains is read
// as a leading decimal number (0 when there is none). BRIGHT_01234.raw: 1234.
int ParseBrightLevel(const QString& entry);

// Whether a list entry can only name a file inside the folder it is joined
// to: at most kMaxBrightEntryLength characters, no separator (slash or
// backslash), no NUL, and neither "." nor "..".
bool IsPlainFileName(std::string_view name);

// The entries of a list file's text in file order: the pieces between white
// space (blanks, tabs, CR, LF, VT, FF). A piece that is not a plain file name
// (longer than kMaxBrightEntryLength, holding a separator or a NUL, or "." or
// "..") is left out, with the reason on stderr: the names are later joined to
// folder paths, and deleted there.
QStringList BrightListEntries(std::string_view text);

// The list file's text: every name followed by a line feed, no carriage return.
std::string BrightListText(const QStringList& names);

} // namespace calibration
