// Small text helpers shared by the pages.
#pragma once

#include <QString>

#include <string>

// Leading signed decimal integer: optional blanks and sign, then digits; 0 when
// the text does not start with a number. Saturates at the int range.
int leadingInt(const QString& text);
int leadingInt(const char* text);

// Whether two names are equal when ASCII letter case is ignored, as the
// Windows file system and profile files compare names.
bool equalIgnoringCase(const std::string& a, const std::string& b);
