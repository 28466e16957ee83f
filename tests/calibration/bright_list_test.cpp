// Bright frame names, the level in a list entry, and the list file's text.
#include <gtest/gtest.h>

#include <string>

#include "calibration/bright_list.h"

namespace {

using namespace calibration;

// Each case is checked both ways: the level makes the name and the name reads back to the level.
// Levels under 10000 are zero-padded to five digits and larger ones keep every digit, so 123456
// gives "BRIGHT_123456.raw".
TEST(BrightList, NamesCarryTheLevelInFiveDigits)
{
    const struct {
        int level;
        const char* name;
    } cases[] = {
        {0, "BRIGHT_00000.raw"},     {9, "BRIGHT_00009.raw"},       {10, "BRIGHT_00010.raw"},
        {99, "BRIGHT_00099.raw"},    {100, "BRIGHT_00100.raw"},     {999, "BRIGHT_00999.raw"},
        {1000, "BRIGHT_01000.raw"},  {9999, "BRIGHT_09999.raw"},    {10000, "BRIGHT_10000.raw"},
        {16382, "BRIGHT_16382.raw"}, {123456, "BRIGHT_123456.raw"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BrightFileName(c.level), QString::fromLatin1(c.name)) << c.level;
        EXPECT_EQ(ParseBrightLevel(QString::fromLatin1(c.name)), c.level) << c.name;
    }
}

// The reading strips the name's letters from both ends and then reads the leading number. A value
// beyond the int range reads as 2147483647, the largest int.
TEST(BrightList, LevelOfAnEntryCutsTheLettersOfTheNameOffBothEnds)
{
    const struct {
        const char* entry;
        int level;
    } cases[] = {
        {"BRIGHT_01234.raw", 1234},
        {"01234", 1234},
        {"GRIB_77war.", 77},     // the letters count as a set, in any order
        {"BRIGHT_12ab.raw", 12}, // the number ends at the first non-digit
        {"BRIGHT_-5.raw", -5},   // a sign is read
        {"bright_00100.raw", 0}, // lower case is not cut: no digits first
        {"BRIGHT_.raw", 0},      // no digits at all
        {"BRIGHT_99999999999.raw", 2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseBrightLevel(QString::fromLatin1(c.entry)), c.level) << c.entry;
}

// Any white space splits the text, CR, vertical tab and form feed included. Duplicates and file
// order are kept. A piece is dropped if it has 64 characters or more, holds a slash or backslash,
// is "." or "..", or holds a NUL.
TEST(BrightList, EntriesAreThePiecesBetweenWhiteSpace)
{
    const QStringList two{"BRIGHT_01000.raw", "BRIGHT_03000.raw"};
    // The text is a std::string rather than a C string, so the NUL case keeps its embedded NUL and
    // the " ok" after it.
    const struct {
        const char* name;
        std::string text;
        QStringList entries;
    } cases[] = {
        {"as written", "BRIGHT_01000.raw\nBRIGHT_03000.raw\n", two},
        {"blanks and tabs", "  BRIGHT_01000.raw \t BRIGHT_03000.raw", two},
        {"CR LF", "BRIGHT_01000.raw\r\nBRIGHT_03000.raw\r\n", two},
        {"file order kept", "B\nA\nB\n", {"B", "A", "B"}},
        {"white space only", " \r\n\t\n\v\f ", {}},
        {"empty", "", {}},
        {"63 characters", std::string(63, 'x'), {QString(63, 'x')}},
        {"64 characters left out", std::string(64, 'x') + "\nBRIGHT_01000.raw", {two[0]}},
        {"separators left out", "../BRIGHT_01000.raw\nC:\\x\\y.raw\nBRIGHT_03000.raw", {two[1]}},
        {"dots left out", ".\n..\n...", {"..."}},
        {"NUL left out", std::string("BRI\0GHT.raw ok", 14), {"ok"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BrightListEntries(c.text), c.entries) << c.name;
}

// An empty list gives empty text, not a lone line feed. The round trip shows that the reader takes
// back exactly what the writer made.
TEST(BrightList, TextEndsEveryNameWithALineFeed)
{
    EXPECT_EQ(BrightListText({"BRIGHT_01000.raw", "BRIGHT_03000.raw"}),
              "BRIGHT_01000.raw\nBRIGHT_03000.raw\n");
    EXPECT_EQ(BrightListText({}), "");
    // What is written reads back the same.
    const QStringList names{"BRIGHT_00009.raw", "BRIGHT_10000.raw"};
    EXPECT_EQ(BrightListEntries(BrightListText(names)), names);
}

} // namespace
