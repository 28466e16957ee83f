// Profile (INI) files as the console uses them: section and key names compared
// without regard to letter case; values read as leading signed decimal integers;
// writes replace a key's value in place or add it, keeping every other line,
// and replace the file whole and durably (platform/durable_file.h). A file that
// is not a regular one (a FIFO, a device) is refused at once, never waited on.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace profile {

// The key's value as a leading signed decimal (blanks, optional sign, digits;
// anything else reads 0), or `defaultValue` when the file, section or key is
// missing, or the file cannot be read (then with the reason on stderr).
int getInt(const std::string& logicalPath, const std::string& section, const std::string& key,
           int defaultValue);

// The key's value without surrounding blanks, or `defaultValue` as getInt.
std::string getString(const std::string& logicalPath, const std::string& section,
                      const std::string& key, const std::string& defaultValue);

// The keys of the section in file order (none when the file or section is
// missing or unreadable).
std::vector<std::string> keys(const std::string& logicalPath, const std::string& section);

// Sets key=value in the section, creating the file and section when missing.
// Returns false when the file could not be read or written (the old file is
// kept whole), with the reason on stderr.
bool writeString(const std::string& logicalPath, const std::string& section, const std::string& key,
                 const std::string& value);

// Sets several keys of one section, in the order given, in a single rewrite
// of the file: it ends up with all of them or, on failure, as it was.
bool writeStrings(const std::string& logicalPath, const std::string& section,
                  const std::vector<std::pair<std::string, std::string>>& keysAndValues);

} // namespace profile
