// Profile (INI) files as the console uses them: section and key names compared
// without regard to letter case; values read as leading signed decimal integers;
// writes replace a key's value in place or add it, keeping every other line.
#pragma once

#include <string>

namespace profile {

// The key's value as a leading signed decimal (blanks, optional sign, digits;
// anything else reads 0), or `defaultValue` when the file, section or key is missing.
int getInt(const std::string& logicalPath, const std::string& section, const std::string& key,
           int defaultValue);

// Sets key=value in the section, creating the file and section when missing.
// Returns false when the file could not be read or written (the old file is kept whole).
bool writeString(const std::string& logicalPath, const std::string& section, const std::string& key,
                 const std::string& value);

} // namespace profile
