// Small text helpers shared by the pages.
#pragma once

#include <QString>

// Leading signed decimal integer: optional blanks and sign, then digits; 0 when
// the text does not start with a number. Saturates at the int range.
int leadingInt(const QString& text);
int leadingInt(const char* text);
