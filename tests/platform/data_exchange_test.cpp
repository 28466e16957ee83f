// Data exchange between controls and members with the platform's range checks
// and prompts, and the slider's release notification.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <cmath>

#include "platform/dialog.h"
#include "platform/scripted_services.h"

namespace {

using platform::readFloatEntry;
using platform::readUnsignedEntry;

// The prompts the readers return: kNumber when float text does not parse, kPositive when unsigned
// text is not a plain digit string that fits uint32_t, and the two range prompts that 0..100 and
// 0..65535 bounds format into.
constexpr const char* kNumber = "Enter a number.";
constexpr const char* kPercent = "Enter a number between 0 and 100.";
constexpr const char* kPositive = "Enter a positive integer.";
constexpr const char* kCounts = "Enter an integer between 0 and 65535.";

// An empty value with an empty prompt never occurs: text that is not a whole decimal number gets
// kNumber, and a parsed number outside [min, max] gets the range prompt. Surrounding blanks and
// tabs are allowed, while "inf", "nan" and hex are refused as non-numbers. "1e999" parses but
// overflows, so it gets the range prompt rather than kNumber.
TEST(DataExchangeEntries, DecimalNumbersWithinTheirBounds)
{
    struct Case {
        const char* text;
        float min, max;
        std::optional<float> value;
        const char* prompt;
    };
    const Case cases[] = {
        {"25", 0, 100, 25.f, ""},
        {" \t25.5 \t", 0, 100, 25.5f, ""},
        {"+3", 0, 100, 3.f, ""},
        {".5", 0, 100, 0.5f, ""},
        {"5.", 0, 100, 5.f, ""},
        {"1e2", 0, 100, 100.f, ""},
        {"0", 0, 100, 0.f, ""},
        // Rounds to 100 as a float, which is what the member would hold.
        {"100.000001", 0, 100, 100.f, ""},
        {"", 0, 100, {}, kNumber},
        {"   ", 0, 100, {}, kNumber},
        {"abc", 0, 100, {}, kNumber},
        {"25%", 0, 100, {}, kNumber},
        {"2 5", 0, 100, {}, kNumber},
        {"2,5", 0, 100, {}, kNumber},
        {"inf", 0, 100, {}, kNumber},
        {"nan", 0, 100, {}, kNumber},
        {"0x10", 0, 100, {}, kNumber},
        {"1e", 0, 100, {}, kNumber},
        {"-1", 0, 100, {}, kPercent},
        {"100.01", 0, 100, {}, kPercent},
        {"1e999", 0, 100, {}, kPercent},
        // The bounds print as "%g" does.
        {"3", 0.5f, 2.25f, {}, "Enter a number between 0.5 and 2.25."},
    };
    // SCOPED_TRACE tags every failure with the entry text, so a failing row can be found among the
    // cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto entry = readFloatEntry(c.text, c.min, c.max);
        EXPECT_EQ(entry.value, c.value);
        EXPECT_EQ(entry.prompt, c.prompt);
    }
}

// A value that fits uint32_t but exceeds 65535 gets kCounts. Any sign, fraction, junk or overflow
// of uint32_t gets kPositive. For example, "4294967295" fits 32 bits and so gets the range prompt,
// while "4294967296" is one past it and gets kPositive. Leading zeros are accepted, so "007" reads
// as 7.
TEST(DataExchangeEntries, UnsignedIntegersWithinTheirBounds)
{
    struct Case {
        const char* text;
        std::optional<uint32_t> value;
        const char* prompt;
    };
    const Case cases[] = {
        {"900", 900u, ""},
        {" \t900\t ", 900u, ""},
        {"0", 0u, ""},
        {"007", 7u, ""},
        {"65535", 65535u, ""},
        {"65536", {}, kCounts},
        {"4294967295", {}, kCounts},
        {"-1", {}, kPositive},
        {"+1", {}, kPositive},
        {"", {}, kPositive},
        {"9x", {}, kPositive},
        {"1.5", {}, kPositive},
        {"4294967296", {}, kPositive}, // does not fit the member
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto entry = readUnsignedEntry(c.text, 0, 65535);
        EXPECT_EQ(entry.value, c.value);
        EXPECT_EQ(entry.prompt, c.prompt);
    }
}

// The ids only have to be distinct within this template; the tests below address every control
// through them.
enum : int { kIdHigh = 1000, kIdLow = 1001, kIdCounts = 1002, kIdSlider = 1003 };

// A function-local static is built once on first call, so the returned reference stays valid for
// every dialog built from it during the run.
const DialogTemplate& exchangeTemplate()
{
    static const DialogTemplate t{
        .id = 9003,
        .caption = "Exchange",
        .width = 200,
        .height = 80,
        .controls =
            {
                {.id = kIdHigh,
                 .kind = ControlKind::Edit,
                 .x = 4,
                 .y = 4,
                 .width = 40,
                 .height = 12},
                {.id = kIdLow,
                 .kind = ControlKind::Edit,
                 .x = 50,
                 .y = 4,
                 .width = 40,
                 .height = 12},
                {.id = kIdCounts,
                 .kind = ControlKind::Edit,
                 .x = 96,
                 .y = 4,
                 .width = 40,
                 .height = 12},
                {.id = kIdSlider,
                 .kind = ControlKind::Slider,
                 .x = 4,
                 .y = 30,
                 .width = 150,
                 .height = 16},
            },
    };
    return t;
}

// Members get their default initialisers before the constructor body runs, so each binding refers
// to an initialised member. Create copies 12.5, 0 and 900 into the edits, and UpdateData(true)
// reads the edits back in binding order: High, Low, Counts.
class ThresholdDialog : public Dialog {
public:
    ThresholdDialog() : Dialog(exchangeTemplate())
    {
        BindFloat(kIdHigh, m_fHigh, 0.0f, 100.0f);
        BindFloat(kIdLow, m_fLow, 0.0f, 100.0f);
        BindUnsigned(kIdCounts, m_nCounts, 0, 65535);
    }
    float m_fHigh = 12.5f;
    float m_fLow = 0;
    uint32_t m_nCounts = 900;
};

// services is declared before dialog, so it is constructed first and destroyed last. The scripted
// message boxes therefore exist for the dialog's whole life. The title set in SetUp is the caption
// that refused entries' boxes carry.
class DataExchangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setApplicationTitle("Zelvar Master");
        ASSERT_TRUE(dialog.Create(nullptr));
    }
    ScopedScriptedServices services;
    ThresholdDialog dialog;
};

// Create alone performs the member-to-control exchange; 12.5 prints as "12.5" and 0 as "0", with
// no trailing zeros.
TEST_F(DataExchangeTest, PreparationFillsTheControlsFromTheMembers)
{
    EXPECT_EQ(dialog.GetDlgItemText(kIdHigh), "12.5");
    EXPECT_EQ(dialog.GetDlgItemText(kIdLow), "0");
    EXPECT_EQ(dialog.GetDlgItemText(kIdCounts), "900");
}

// The leading blank in " 7.5" is accepted and 65535 sits exactly on the upper bound, so every
// entry passes and no box appears.
TEST_F(DataExchangeTest, AcceptedEntriesReachTheMembers)
{
    dialog.SetDlgItemText(kIdHigh, "25");
    dialog.SetDlgItemText(kIdLow, " 7.5");
    dialog.SetDlgItemText(kIdCounts, "65535");
    EXPECT_TRUE(dialog.UpdateData(true));
    EXPECT_EQ(dialog.m_fHigh, 25.f);
    EXPECT_EQ(dialog.m_fLow, 7.5f);
    EXPECT_EQ(dialog.m_nCounts, 65535u);
    EXPECT_TRUE(services.boxes().shown().empty());
}

// The dialog is shown and made active so that focus can actually land on the refused edit. The
// exchange stops at Low's "101", and no member changes, not even m_fHigh, whose "50" was valid on
// its own.
TEST_F(DataExchangeTest, ARefusedEntryPromptsFocusesItAndChangesNoMember)
{
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    dialog.SetDlgItemText(kIdHigh, "50");   // fine on its own
    dialog.SetDlgItemText(kIdLow, "101");   // refused: the exchange stops here
    dialog.SetDlgItemText(kIdCounts, "-1"); // never reached
    EXPECT_FALSE(dialog.UpdateData(true));

    ASSERT_EQ(services.boxes().shown().size(), 1u);
    EXPECT_EQ(services.boxes().shown()[0].title, "Zelvar Master");
    EXPECT_EQ(services.boxes().shown()[0].text, kPercent);
    auto* low = dialog.item<QLineEdit>(kIdLow);
    EXPECT_TRUE(low->hasFocus());
    EXPECT_EQ(low->selectedText(), "101");
    EXPECT_EQ(dialog.m_fHigh, 12.5f);
    EXPECT_EQ(dialog.m_fLow, 0.f);
    EXPECT_EQ(dialog.m_nCounts, 900u);

    // With Low fixed, the next refusal in binding order is Counts' "-1", which gets kPositive and
    // takes the focus.
    dialog.SetDlgItemText(kIdLow, "100");
    EXPECT_FALSE(dialog.UpdateData(true));
    EXPECT_EQ(services.boxes().texts().last(), kPositive);
    EXPECT_TRUE(dialog.item<QLineEdit>(kIdCounts)->hasFocus());

    dialog.SetDlgItemText(kIdCounts, "0");
    // Only when every binding accepts are members written, all three together; the box count stays
    // at the two refusals.
    EXPECT_TRUE(dialog.UpdateData(true));
    EXPECT_EQ(dialog.m_fHigh, 50.f);
    EXPECT_EQ(dialog.m_fLow, 100.f);
    EXPECT_EQ(dialog.m_nCounts, 0u);
    EXPECT_EQ(services.boxes().shown().size(), 2u);
}

// The centre of the slider's handle, where a press grabs it.
QPoint handleCentre(QSlider* slider)
{
    // The option mirrors the slider's own range and position, so the style computes the handle
    // rectangle where the slider paints it.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    return slider->style()
        ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)
        .center();
}

// The window must be exposed before mouse events land on real geometry. OnCommand fires during
// movement, while OnSliderReleased fires once per release and reads the position at that moment.
TEST_F(DataExchangeTest, ASliderNotifiesWhenTheMouseLetsGoOfIt)
{
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* slider = dialog.item<QSlider>(kIdSlider);
    ASSERT_NE(slider, nullptr);
    dialog.SetSliderRange(kIdSlider, -100, 100);
    dialog.SetSliderPos(kIdSlider, 0);
    std::vector<int> released;
    int moves = 0;
    dialog.OnSliderReleased(kIdSlider, [&] { released.push_back(dialog.GetSliderPos(kIdSlider)); });
    dialog.OnCommand(kIdSlider, [&] { ++moves; });

    // A drag of the handle to the right end: moves while dragging, one
    // notification at the end with the final position.
    const QPoint grab = handleCentre(slider);
    QTest::mousePress(slider, Qt::LeftButton, {}, grab);
    // Dragging 20 pixels beyond the right edge clamps the slider to its maximum of 100.
    QTest::mouseMove(slider, QPoint(slider->width() + 20, grab.y()));
    EXPECT_TRUE(released.empty());
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() + 20, grab.y()));
    EXPECT_EQ(released, std::vector<int>{100});
    EXPECT_GT(moves, 0);

    // A click on the groove pages towards it and notifies once too.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(2, grab.y()));
    // A click at x = 2 pages towards the left but need not reach -100, so only "below 100" is
    // checked.
    ASSERT_EQ(released.size(), 2u);
    EXPECT_LT(released[1], 100);
    // Resetting to 100 gives the keyboard step a known start: one Left press gives 99.
    dialog.SetSliderPos(kIdSlider, 100);

    // The keyboard moves it without a release.
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(dialog.GetSliderPos(kIdSlider), 99);
    EXPECT_EQ(released.size(), 2u);

    // SendSliderReleased runs the release handler with the current position, 99. Once the slider
    // is disabled the call is ignored, so the count stays at 3.
    dialog.SendSliderReleased(kIdSlider);
    EXPECT_EQ(released.back(), 99);
    dialog.EnableItem(kIdSlider, false);
    dialog.SendSliderReleased(kIdSlider);
    EXPECT_EQ(released.size(), 3u);
}

} // namespace
