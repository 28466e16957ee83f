// The event log: time stamp format and the order of lines.
#include <gtest/gtest.h>

#include "core/event_log.h"
#include "platform/local_time.h"
#include "tests/support/main_window_fixture.h"

namespace {

TEST(EventLogStamp, FormatsMonthDayYearThenTime)
{
    struct Case {
        const char* name;
        std::optional<platform::LocalTime> time;
        const char* expected;
    };
    // Month, day and four-digit year, then 24-hour time, each field zero-padded.
    const Case cases[] = {
        {"example of the log", platform::LocalTime{2010, 7, 21, 9, 5, 3}, "07-21-2010 09:05:03"},
        {"end of year", platform::LocalTime{1999, 12, 31, 23, 59, 59}, "12-31-1999 23:59:59"},
        {"midnight", platform::LocalTime{2026, 1, 1, 0, 0, 0}, "01-01-2026 00:00:00"},
        // Without a local time: date fields 0, time fields -1.
        {"no local time", std::nullopt, "00-00-0000 -1:-1:-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatLogTimeStamp(c.time), c.expected);
    }
}

class EventLogTest : public ::testing::Test {
protected:
    // Restores the default time source so that later tests do not keep the fixed clock.
    void TearDown() override { platform::setLocalTimeSource({}); }
};

TEST_F(EventLogTest, NewestLineGoesOnTopEvenWithinTheSameSecond)
{
    MainWindowFixture f;
    // A fixed time puts all three lines in the same second, so only insertion order can decide
    // their places.
    platform::setLocalTimeSource([] { return platform::LocalTime{2010, 7, 21, 9, 5, 3}; });
    // Counted first, because the list may already hold lines when the test starts.
    const int before = f.window().eventLog().list()->rowCount();

    f.window().eventLog().AddLog("first");
    f.window().eventLog().AddLog("second");
    f.window().eventLog().AddLog(""); // only the time stamp

    ASSERT_EQ(f.window().eventLog().list()->rowCount(), before + 3);
    // The newest line is on top even when the stamps are equal, and an empty text still adds a
    // row.
    EXPECT_EQ(f.logTexts().mid(0, 3), (QStringList{"", "second", "first"}));
    EXPECT_EQ(f.logStamps().mid(0, 3), QStringList(3, "07-21-2010 09:05:03"));
}

TEST_F(EventLogTest, ALineIsAddedEvenWithoutLocalTime)
{
    MainWindowFixture f;
    platform::setLocalTimeSource([] { return std::optional<platform::LocalTime>(); });
    const QString longText(5000, QChar('x'));
    f.window().eventLog().AddLog(longText);
    EXPECT_EQ(f.logStamps().front(), "00-00-0000 -1:-1:-1");
    EXPECT_EQ(f.logTexts().front(), longText); // stored whole; the column only cuts the display
}

TEST_F(EventLogTest, ColumnsAreTimeAndLog)
{
    MainWindowFixture f;
    QTableWidget* log = f.window().eventLog().list();
    ASSERT_EQ(log->columnCount(), 2);
    EXPECT_EQ(log->horizontalHeaderItem(0)->text(), "Time");
    EXPECT_EQ(log->horizontalHeaderItem(1)->text(), "Log");
    // Fixed widths of 170 and 400 pixels for the time and log columns.
    EXPECT_EQ(log->columnWidth(0), 170);
    EXPECT_EQ(log->columnWidth(1), 400);
    EXPECT_TRUE(log->showGrid());
    EXPECT_EQ(log->selectionBehavior(), QAbstractItemView::SelectRows);
}

} // namespace
