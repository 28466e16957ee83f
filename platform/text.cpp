/*
 * Parses the leading integer of text with saturation instead of overflow, and compares names byte
 * by byte ignoring ASCII case. The QString overload converts to UTF-8 and uses the char parser.
 */
#include "platform/text.h"

#include <cctype>
#include <climits>
#include <cstdint>

int leadingInt(const char* text)
{
    if (text == nullptr)
        return 0;
    const char* p = text;
    // The same blanks that isspace accepts in the C locale, so " \t+42x" reads as 42.
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Accumulate in 64 bits and clamp, so "99999999999" reads as INT_MAX
    // rather than wrapping into a negative register value.
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        if (value > int64_t(INT_MAX) + 1)
            value = int64_t(INT_MAX) + 1;
        ++p;
    }
    // The cap of INT_MAX + 1 lets "-99999999999" negate to exactly INT_MIN; the positive side is
    // trimmed to INT_MAX below.
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return int(value);
}

int leadingInt(const QString& text)
{
    return leadingInt(text.toUtf8().constData());
}

bool equalIgnoringCase(const std::string& a, const std::string& b)
{
    // Names of different lengths can never match. tolower gets unsigned char, so bytes above 127
    // stay in its range.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i]))
            != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}
