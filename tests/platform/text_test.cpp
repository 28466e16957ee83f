/*
 * Checks that leadingInt reads an optional run of blanks, a sign and digits, giving the same
 * result from a char string and from a QString.
 */
#include <gtest/gtest.h>

#include <climits>

#include "platform/text.h"

TEST(TextTest, LeadingIntReadsOptionalBlanksSignAndDigits)
{
    struct Case {
        const char* text;
        int expected;
    };
    // Digits beyond the int range clamp to INT_MAX or INT_MIN, and a long run of leading zeros
    // does not overflow.
    const Case cases[] = {
        {"123", 123},
        {"-45", -45},
        {"  +6x", 6},
        {"\t-0", 0},
        {"x12", 0},
        {"", 0},
        {"-", 0},
        {"12 34", 12},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"00000000000000000000007", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(leadingInt(c.text), c.expected);
        EXPECT_EQ(leadingInt(QString::fromUtf8(c.text)), c.expected);
    }
    // The cast selects the const char* overload; a null pointer gives 0.
    EXPECT_EQ(leadingInt(static_cast<const char*>(nullptr)), 0);
}
