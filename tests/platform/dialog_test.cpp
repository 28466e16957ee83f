// The dialog builder and the control access by id.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <set>

#include "platform/dialog.h"
#include "platform/dialog_ids.h"
#include "resources/dialog_templates.h"

namespace {

// kIdRadioX starts a second radio group because its template entry carries kStyleGroup; A, B and C
// form the first group.
enum : int {
    kIdEdit = 1000,
    kIdSorted = 1001,
    kIdPlain = 1002,
    kIdCheck = 1003,
    kIdRadioA = 1004,
    kIdRadioB = 1005,
    kIdRadioC = 1006,
    kIdRadioX = 1007, // a second group
    kIdRadioY = 1008,
    kIdButton = 1009,
    kIdHidden = 1010,
    kIdDisabled = 1011,
    kIdAddress = 1012,
    kIdProgress = 1013,
    kIdSlider = 1014,
    kIdList = 1015,
    kIdPassword = 1016,
};

// Positions and sizes are in dialog units. kStyleSorted sorts a list, kStyleGroup begins a radio
// group, kStyleChecked sets the initial check, and a hidden edit's caption is its initial text.
const DialogTemplate& testTemplate()
{
    static const DialogTemplate t{
        .id = 9001,
        .caption = "Test",
        .width = 200,
        .height = 160,
        .controls =
            {
                {.id = kIdEdit,
                 .kind = ControlKind::Edit,
                 .x = 4,
                 .y = 4,
                 .width = 60,
                 .height = 12},
                {.id = kIdSorted,
                 .kind = ControlKind::DropDownList,
                 .x = 4,
                 .y = 20,
                 .width = 60,
                 .height = 60,
                 .items = {"pear", "Apple", "\xEB\x82\x98\xEB\x88\x94" /* 나눔 */, "banana"},
                 .style = kStyleSorted},
                {.id = kIdPlain,
                 .kind = ControlKind::DropDownList,
                 .x = 70,
                 .y = 20,
                 .width = 60,
                 .height = 60,
                 .items = {"c", "a", "b"}},
                {.id = kIdCheck,
                 .kind = ControlKind::CheckBox,
                 .x = 4,
                 .y = 36,
                 .width = 60,
                 .height = 10,
                 .caption = "Check"},
                {.id = kIdRadioA,
                 .kind = ControlKind::RadioButton,
                 .x = 4,
                 .y = 50,
                 .width = 30,
                 .height = 10,
                 .caption = "A",
                 .style = kStyleGroup | kStyleChecked},
                {.id = kIdRadioB,
                 .kind = ControlKind::RadioButton,
                 .x = 40,
                 .y = 50,
                 .width = 30,
                 .height = 10,
                 .caption = "B"},
                {.id = kIdRadioC,
                 .kind = ControlKind::RadioButton,
                 .x = 80,
                 .y = 50,
                 .width = 30,
                 .height = 10,
                 .caption = "C"},
                {.id = kIdRadioX,
                 .kind = ControlKind::RadioButton,
                 .x = 4,
                 .y = 64,
                 .width = 30,
                 .height = 10,
                 .caption = "X",
                 .style = kStyleGroup},
                {.id = kIdRadioY,
                 .kind = ControlKind::RadioButton,
                 .x = 40,
                 .y = 64,
                 .width = 30,
                 .height = 10,
                 .caption = "Y"},
                {.id = kIdButton,
                 .kind = ControlKind::Button,
                 .x = 4,
                 .y = 78,
                 .width = 50,
                 .height = 14,
                 .caption = "Press"},
                {.id = kIdHidden,
                 .kind = ControlKind::Edit,
                 .x = 60,
                 .y = 78,
                 .width = 30,
                 .height = 12,
                 .caption = "5",
                 .style = kStyleHidden},
                {.id = kIdDisabled,
                 .kind = ControlKind::Button,
                 .x = 100,
                 .y = 78,
                 .width = 30,
                 .height = 14,
                 .caption = "Off",
                 .style = kStyleDisabled},
                {.id = kIdAddress,
                 .kind = ControlKind::IpAddress,
                 .x = 4,
                 .y = 96,
                 .width = 60,
                 .height = 12},
                {.id = kIdProgress,
                 .kind = ControlKind::ProgressBar,
                 .x = 4,
                 .y = 112,
                 .width = 60,
                 .height = 8},
                {.id = kIdSlider,
                 .kind = ControlKind::Slider,
                 .x = 70,
                 .y = 112,
                 .width = 60,
                 .height = 12},
                {.id = kIdList,
                 .kind = ControlKind::ListBox,
                 .x = 140,
                 .y = 4,
                 .width = 50,
                 .height = 60,
                 .items = {"BRIGHT_02000.raw", "BRIGHT_00100.raw"},
                 .style = kStyleSorted},
                {.id = kIdPassword,
                 .kind = ControlKind::Edit,
                 .x = 70,
                 .y = 4,
                 .width = 60,
                 .height = 12,
                 .style = kStylePassword},
                {.id = 1,
                 .kind = ControlKind::DefaultButton,
                 .x = 140,
                 .y = 140,
                 .width = 50,
                 .height = 14,
                 .caption = "OK"},
            },
    };
    return t;
}

// Create(nullptr) builds the widgets without a parent; each test runs only after it succeeds.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dialog.Create(nullptr)); }
    Dialog dialog{testTemplate()};
};

// baseX is the average width of the 52 letters rounded half-up: advance/26 is twice the average,
// and (+1)/2 halves it. x units scale by baseX/4 and y units by baseY/8, both rounded. With baseX
// 7 and baseY 16, the control at (4, 20) sized 60x60 lands at (7, 40) with size 105x120.
TEST_F(DialogTest, PlacesControlsInDialogUnitsFromTheFontsAverageCharacter)
{
    QFontMetrics metrics(dialog.font());
    const int baseX =
        (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1)
        / 2;
    const int baseY = metrics.height();
    ASSERT_GT(baseX, 0);
    // Control 1001 sits at (4, 20) and is 60 units wide.
    EXPECT_EQ(dialog.GetDlgItem(kIdSorted)->geometry(),
              QRect((4 * baseX + 2) / 4, (20 * baseY + 4) / 8, (60 * baseX + 2) / 4,
                    (60 * baseY + 4) / 8));
    EXPECT_EQ(dialog.size(), QSize((200 * baseX + 2) / 4, (160 * baseY + 4) / 8));
    EXPECT_EQ(dialog.windowTitle(), "Test");
}

// "Cherry" landing at index 2, between "banana" and "pear", shows that sorting ignores case; byte
// order would have put it before "banana". AddString returns the insertion index. The UTF-8 item
// sorts after the Latin ones. An unsorted list appends, so "0" goes to index 3.
TEST_F(DialogTest, SortedListsKeepItemsSortedAndStartWithoutSelection)
{
    EXPECT_EQ(dialog.GetCurSel(kIdSorted), -1);
    EXPECT_EQ(dialog.GetDlgItemText(kIdSorted), "");
    ASSERT_EQ(dialog.GetItemCount(kIdSorted), 4);
    EXPECT_EQ(dialog.GetItemString(kIdSorted, 0), "Apple");
    EXPECT_EQ(dialog.GetItemString(kIdSorted, 1), "banana");
    EXPECT_EQ(dialog.GetItemString(kIdSorted, 2), "pear");
    EXPECT_EQ(dialog.GetItemString(kIdSorted, 3), QString::fromUtf8("\xEB\x82\x98\xEB\x88\x94"));
    EXPECT_EQ(dialog.AddString(kIdSorted, "Cherry"), 2);
    EXPECT_EQ(dialog.GetCurSel(kIdSorted), -1);

    // An unsorted list keeps the order of loading.
    EXPECT_EQ(dialog.GetItemString(kIdPlain, 0), "c");
    EXPECT_EQ(dialog.AddString(kIdPlain, "0"), 3);

    // A list box sorts too.
    EXPECT_EQ(dialog.GetItemString(kIdList, 0), "BRIGHT_00100.raw");
    EXPECT_EQ(dialog.AddString(kIdList, "BRIGHT_01000.raw"), 1);
    EXPECT_EQ(dialog.GetCurSel(kIdList), -1);
}

// For both kinds of list, an index past the end such as 99 clears the selection, just as -1 does.
// After "aardvark" is inserted at 0, "pear" moves from 2 to 3 and the selection follows it.
TEST_F(DialogTest, SelectionOutOfRangeClearsIt)
{
    for (int id : {kIdSorted, kIdList}) {
        SCOPED_TRACE(id);
        dialog.SetCurSel(id, 1);
        EXPECT_EQ(dialog.GetCurSel(id), 1);
        dialog.SetCurSel(id, 99);
        EXPECT_EQ(dialog.GetCurSel(id), -1);
        dialog.SetCurSel(id, 0);
        dialog.SetCurSel(id, -1);
        EXPECT_EQ(dialog.GetCurSel(id), -1);
    }
    dialog.SetCurSel(kIdSorted, 2);
    EXPECT_EQ(dialog.GetDlgItemText(kIdSorted), "pear");
    // Inserting before the selected item keeps that item selected.
    dialog.AddString(kIdSorted, "aardvark");
    EXPECT_EQ(dialog.GetCurSel(kIdSorted), 3);
}

// GetDlgItemInt skips leading blanks, takes an optional sign and digits, and stops at the first
// non-digit. Text without digits reads as 0.
TEST_F(DialogTest, NumbersInEditsAreLeadingSignedDecimals)
{
    struct Case {
        const char* text;
        int expected;
    };
    for (const Case& c : {Case{"12abc", 12}, Case{" -7", -7}, Case{"abc", 0}, Case{"", 0}}) {
        SCOPED_TRACE(c.text);
        dialog.SetDlgItemText(kIdEdit, c.text);
        EXPECT_EQ(dialog.GetDlgItemInt(kIdEdit), c.expected);
    }
    dialog.SetDlgItemInt(kIdEdit, -250);
    EXPECT_EQ(dialog.GetDlgItemText(kIdEdit), "-250");
    // A hidden control holds and delivers its value like a visible one.
    EXPECT_FALSE(dialog.IsItemShown(kIdHidden));
    EXPECT_EQ(dialog.GetDlgItemInt(kIdHidden), 5);
}

// An empty address reads as four zero fields, and "10.1" fills the missing fields with zeros.
TEST_F(DialogTest, AnAddressControlReadsAsFourFields)
{
    EXPECT_EQ(dialog.GetDlgItemText(kIdAddress), "0.0.0.0");
    dialog.SetDlgItemText(kIdAddress, "192.168.3.121");
    EXPECT_EQ(dialog.GetDlgItemText(kIdAddress), "192.168.3.121");
    dialog.SetDlgItemText(kIdAddress, "10.1");
    EXPECT_EQ(dialog.GetDlgItemText(kIdAddress), "10.1.0.0");
}

// Handlers run for SendCommand and for real clicks but never for setters such as SetCheck and
// SetCurSel. SendCommand on a check box toggles it before notifying. For a radio button it checks
// that button, so the group starting at A reports offset 1.
TEST_F(DialogTest, HandlersRunOnClicksNotOnProgrammaticChanges)
{
    int button = 0, check = 0, list = 0, radio = 0;
    dialog.OnCommand(kIdButton, [&] { ++button; });
    dialog.OnCommand(kIdCheck, [&] { ++check; });
    dialog.OnCommand(kIdSorted, [&] { ++list; });
    dialog.OnCommand(kIdRadioB, [&] { ++radio; });

    dialog.SendCommand(kIdButton);
    EXPECT_EQ(button, 1);
    QTest::mouseClick(static_cast<QPushButton*>(dialog.GetDlgItem(kIdButton)), Qt::LeftButton);
    EXPECT_EQ(button, 2);

    dialog.SendCommand(kIdCheck); // a click toggles, then notifies
    EXPECT_TRUE(dialog.IsChecked(kIdCheck));
    EXPECT_EQ(check, 1);
    dialog.SetCheck(kIdCheck, false);
    EXPECT_EQ(check, 1);

    dialog.SetCurSel(kIdSorted, 1);
    EXPECT_EQ(list, 0);
    dialog.SendCommand(kIdSorted);
    EXPECT_EQ(list, 1);

    dialog.SendCommand(kIdRadioB);
    EXPECT_EQ(radio, 1);
    EXPECT_EQ(dialog.GetCheckedRadio(kIdRadioA), 1);
}

// The accessibility toggle action must behave like one click: it runs the handler exactly once and
// flips the check each time.
TEST_F(DialogTest, AnAssistiveToolsToggleRunsTheHandlerOnceAsAClickDoes)
{
    int check = 0, radioA = 0, radioB = 0;
    dialog.OnCommand(kIdCheck, [&] { ++check; });
    dialog.OnCommand(kIdRadioA, [&] { ++radioA; });
    dialog.OnCommand(kIdRadioB, [&] { ++radioB; });
    const auto toggle = [&](int id) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(dialog.GetDlgItem(id));
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->actionInterface(), nullptr);
        node->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };

    toggle(kIdCheck);
    EXPECT_TRUE(dialog.IsChecked(kIdCheck));
    toggle(kIdCheck);
    EXPECT_FALSE(dialog.IsChecked(kIdCheck));
    EXPECT_EQ(check, 2);

    // Checking B through the group unchecks A without running A's handler.
    toggle(kIdRadioB);
    EXPECT_EQ(dialog.GetCheckedRadio(kIdRadioA), 1);
    EXPECT_EQ(radioB, 1);
    EXPECT_EQ(radioA, 0); // being unchecked by the group is no action of the operator's

    // A click still runs the handler once, a click on the checked radio
    // button too, and the dialog's own changes run none.
    dialog.SendCommand(kIdCheck);
    dialog.SendCommand(kIdRadioB);
    EXPECT_EQ(check, 3);
    EXPECT_EQ(radioB, 2);
    dialog.SetCheck(kIdCheck, false);
    dialog.CheckRadio(kIdRadioA, 0);
    dialog.SetCheck(kIdRadioB, true);
    EXPECT_EQ(check, 3);
    EXPECT_EQ(radioA, 0);
    EXPECT_EQ(radioB, 2);
}

// SendCommand on a disabled control is ignored, as a click on it would be; once the control is
// enabled, it runs the handler.
TEST_F(DialogTest, ADisabledButtonIgnoresClicks)
{
    int presses = 0;
    dialog.OnCommand(kIdDisabled, [&] { ++presses; });
    EXPECT_FALSE(dialog.IsItemEnabled(kIdDisabled));
    dialog.SendCommand(kIdDisabled);
    EXPECT_EQ(presses, 0);
    dialog.EnableItem(kIdDisabled, true);
    dialog.SendCommand(kIdDisabled);
    EXPECT_EQ(presses, 1);
}

// GetCheckedRadio takes the group's first id and returns the checked button's offset, or -1 when
// none is checked. CheckRadio(A, 2) checks C and unchecks A, and -1 clears the whole group.
// Changes in one group never touch the other.
TEST_F(DialogTest, RadioGroupsAreSeparateAndExclusive)
{
    EXPECT_EQ(dialog.GetCheckedRadio(kIdRadioA), 0);
    EXPECT_EQ(dialog.GetCheckedRadio(kIdRadioX), -1);
    dialog.CheckRadio(kIdRadioX, 1);
    EXPECT_EQ(dialog.GetCheckedRadio(kIdRadioX), 1);
    EXPECT_EQ(dialog.GetCheckedRadio(kIdRadioA), 0);
    dialog.CheckRadio(kIdRadioA, 2);
    EXPECT_FALSE(dialog.IsChecked(kIdRadioA));
    EXPECT_TRUE(dialog.IsChecked(kIdRadioC));
    dialog.CheckRadio(kIdRadioA, -1);
    EXPECT_EQ(dialog.GetCheckedRadio(kIdRadioA), -1);
}

// The progress position is clamped to its range, so 250 reads back as 100. Setting the slider
// range or position fires no command.
TEST_F(DialogTest, ProgressAndSliderPositions)
{
    dialog.SetProgressRange(kIdProgress, 0, 100);
    dialog.SetProgressPos(kIdProgress, 37);
    EXPECT_EQ(dialog.GetProgressPos(kIdProgress), 37);
    dialog.SetProgressPos(kIdProgress, 250); // clamped, as the bar does
    EXPECT_EQ(dialog.GetProgressPos(kIdProgress), 100);

    int moves = 0;
    dialog.OnCommand(kIdSlider, [&] { ++moves; });
    dialog.SetSliderRange(kIdSlider, -100, 100);
    dialog.SetSliderPos(kIdSlider, -40);
    EXPECT_EQ(dialog.GetSliderPos(kIdSlider), -40);
    EXPECT_EQ(moves, 0);
}

// kStylePassword sets Password echo mode; the text still reads back exactly as it was set.
TEST_F(DialogTest, PasswordEditHidesWhatIsTyped)
{
    auto* edit = dialog.item<QLineEdit>(kIdPassword);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    dialog.SetDlgItemText(kIdPassword, "secret");
    EXPECT_EQ(dialog.GetDlgItemText(kIdPassword), "secret");
}

// With no handler registered, kIdOk ends the dialog with kIdOk as its result and hides it.
TEST_F(DialogTest, OkWithoutAHandlerEndsTheDialog)
{
    dialog.show();
    dialog.SendCommand(platform::kIdOk);
    EXPECT_EQ(dialog.result(), platform::kIdOk);
    EXPECT_FALSE(dialog.isVisible());
}

// insert().second is false for an id already seen, which catches two templates sharing an id.
TEST(DialogTemplates, EveryTemplateHasUniqueControlIdsAndAnIdOfItsOwn)
{
    ASSERT_FALSE(allDialogTemplates().empty());
    std::set<int> templateIds;
    for (const DialogTemplate* t : allDialogTemplates()) {
        SCOPED_TRACE(t->id);
        EXPECT_EQ(duplicateControlIds(*t), std::vector<int>{});
        EXPECT_TRUE(templateIds.insert(t->id).second);
    }
}

// duplicateControlIds lists 1000 once. Create still succeeds, and lookup by id finds the first
// control carrying it.
TEST(DialogTemplates, ADuplicateIdIsFoundAndTheBuilderSurvivesIt)
{
    static const DialogTemplate twice{
        .id = 9002,
        .width = 50,
        .height = 50,
        .controls = {{.id = 1000, .kind = ControlKind::Edit, .caption = "first"},
                     {.id = 1000, .kind = ControlKind::Button, .caption = "second"}},
    };
    EXPECT_EQ(duplicateControlIds(twice), std::vector<int>{1000});
    Dialog dialog(twice);
    dialog.Create(nullptr);
    EXPECT_EQ(dialog.GetDlgItemText(1000), "first");
}

} // namespace
