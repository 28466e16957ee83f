// What assistive tools see of the console: a name for every control of the
// main window, its pages and its dialogs, check boxes and radio buttons that
// answer an assistive tool's toggle as they answer a click, and where the
// keyboard focus starts.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <string>

#include "app/accounts_dlg.h"
#include "archive_console/worklist_settings_dlg.h"
#include "archive_console/worklist_window.h"
#include "resources/acquisition_ids.h"
#include "resources/dialog_templates.h"
#include "resources/login_ids.h"
#include "resources/main_window_ids.h"
#include "resources/setting_ids.h"
#include "tests/support/main_window_fixture.h"

namespace {

// The roles of what an operator reads or works with; each needs a name.
bool needsName(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Slider:
    case QAccessible::ProgressBar:
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::Graphic:
    case QAccessible::Border:
        return true;
    default:
        return false;
    }
}

// A name of the control's own: a label beside it (its buddy), a name set for
// it, or the caption of a button. Qt gives a drop-down list its selected item
// as its name on this platform, which names nothing, so that does not count.
bool hasOwnName(QAccessibleInterface* node)
{
    if (!node->relations(QAccessible::Label).isEmpty())
        return true;
    auto* widget = qobject_cast<QWidget*>(node->object());
    if (widget != nullptr && !widget->accessibleName().trimmed().isEmpty())
        return true;
    const QAccessible::Role role = node->role();
    return (role == QAccessible::Button || role == QAccessible::CheckBox
            || role == QAccessible::RadioButton)
        && !node->text(QAccessible::Name).trimmed().isEmpty();
}

// Every control under `node` (hidden ones too: the administrator view shows
// them) whose role needs a name and that has none, as "class id (role)".
void collectUnnamed(QAccessibleInterface* node, QStringList& unnamed)
{
    if (node == nullptr)
        return;
    if (needsName(node->role()) && !hasOwnName(node)) {
        const QObject* object = node->object();
        unnamed << QStringLiteral("%1 %2 (role 0x%3)")
                       .arg(object ? object->metaObject()->className() : "?",
                            object ? object->objectName() : QString(),
                            QString::number(node->role(), 16));
    }
    for (int i = 0; i < node->childCount(); ++i)
        collectUnnamed(node->child(i), unnamed);
}

// One line per unnamed control; empty when all have names.
std::string unnamedControls(QWidget* root)
{
    QStringList unnamed;
    collectUnnamed(QAccessible::queryAccessibleInterface(root), unnamed);
    return unnamed.join('\n').toStdString();
}

// The name given to the control, else the one Qt reads from its caption.
std::string accessibleName(const Dialog& dialog, int id)
{
    QWidget* widget = dialog.GetDlgItem(id);
    if (widget == nullptr)
        return {};
    if (!widget->accessibleName().isEmpty())
        return widget->accessibleName().toStdString();
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name).toStdString();
}

void doAccessibleAction(QWidget* widget, const QString& action)
{
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->actionInterface(), nullptr);
    ASSERT_TRUE(node->actionInterface()->actionNames().contains(action));
    node->actionInterface()->doAction(action);
}

class Accessibility : public ::testing::Test {
protected:
    MainWindowFixture f{{.show = true}};
    CVelaDlg& w = f.window();
};

TEST_F(Accessibility, EveryControlOfTheWindowAndItsPagesHasAName)
{
    // The pages are children of the tab control: the walk from the window
    // reaches all three, whichever is shown.
    ASSERT_EQ(w.settingPage().parentWidget(), w.tabControl());
    EXPECT_EQ(unnamedControls(&w), "");
    // The dialogs the window opens.
    for (const DialogTemplate* t :
         {&dialogTemplate100(), &dialogTemplate132(), &dialogTemplate136(), &dialogTemplate140(),
          &dialogTemplate141(), &dialogTemplate142(), &dialogTemplate150()}) {
        SCOPED_TRACE(t->id);
        Dialog dialog(*t);
        dialog.Create(nullptr);
        EXPECT_EQ(unnamedControls(&dialog), "");
    }
    // The Detector QA window, as a service engineer opens it.
    w.operatorSession().logIn({QStringLiteral("engineer"), OperatorRole::Service});
    w.OnDetectorQa();
    ASSERT_NE(w.detectorQaWindow(), nullptr);
    EXPECT_EQ(unnamedControls(w.detectorQaWindow()), "");
}

TEST_F(Accessibility, EveryControlOfTheWorklistWindowsHasAName)
{
    ArchiveLink archive(w.eventLog());
    PatientSession patient;
    WorklistWindow window(archive, patient, w.eventLog());
    EXPECT_EQ(unnamedControls(&window), "");
    WorklistSettingsDlg settings(archive, w.eventLog());
    EXPECT_EQ(unnamedControls(&settings), "");
}

TEST_F(Accessibility, ControlsAreNamedByTheLabelBesideThemOrTheFrameAroundThem)
{
    using namespace setting_ids;
    namespace acq = acquisition_ids;
    struct Case {
        const Dialog* dialog;
        int id;
        const char* name;
    };
    CLOGIN& login = w.loginDialog();
    login.Create(nullptr);
    const Case cases[] = {
        // The label to the left on the same row, without its colon.
        {&w.settingPage(), kIdExposePeriod, "EXPPER (Expose Period Time)"},
        {&w.settingPage(), kIdIpAddress, "IP Address"},
        {&w.settingPage(), kIdPort, "Port Number"},
        {&w.settingPage(), kIdCpvCap, "CPVCAP (CPV Width, ROIC Read Out Time)"},
        {&login, login_ids::kIdID, "ID"}, // the label comes after the edit in the template
        {&login, login_ids::kIdPW, "PW"},
        // The nearest of two labels on the row; runs of spaces fold.
        {&w.settingPage(), kIdSh0, "Charge Integration Timing SH0"},
        {&w.settingPage(), kIdSh1, "SH1"},
        // A drop-down list's row is its closed height, not its list's.
        {&w.acquisitionPage(), acq::kIdAct, "ACT"},
        {&w.acquisitionPage(), acq::kIdHsm, "HSM"},
        // No label beside it (or another control in between): the group box.
        {&w.acquisitionPage(), acq::kIdFileName, "File Name"},
        {&w.acquisitionPage(), acq::kIdProgress, "Progress"},
        {&w.settingPage(), kIdClockSpeed, "Speed"},
        // Named by the template where neither would say what it is.
        {&w, main_window_ids::kIdPixelReadout, "Pixel Readout"},
        {&w, main_window_ids::kIdEventLog, "Event Log"},
        {&w.acquisitionPage(), acq::kIdDisplayShift, "Display Shift"},
        // Check boxes, radio buttons and buttons by their captions.
        {&w.acquisitionPage(), acq::kIdRotate90, "90"},
        {&w, main_window_ids::kIdReadRegister, "Read Register"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(accessibleName(*c.dialog, c.id), c.name);
    }
}

TEST_F(Accessibility, RadioButtonsAreAnExclusiveGroupToAssistiveTools)
{
    namespace acq = acquisition_ids;
    CAcquisition& page = w.acquisitionPage();
    for (int id : {acq::kIdRotate0, acq::kIdRotate90, acq::kIdRotate180, acq::kIdRotate270})
        EXPECT_EQ(QAccessible::queryAccessibleInterface(page.GetDlgItem(id))->role(),
                  QAccessible::RadioButton)
            << id;
    doAccessibleAction(page.GetDlgItem(acq::kIdRotate180),
                       QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(page.GetCheckedRadio(acq::kIdRotate0), 2);
    EXPECT_FALSE(
        QAccessible::queryAccessibleInterface(page.GetDlgItem(acq::kIdRotate0))->state().checked);
}

TEST_F(Accessibility, TheLoginModeToggledByAnAssistiveToolRunsItsHandler)
{
    CLOGIN& login = w.loginDialog();
    login.Create(nullptr);
    login.show();
    doAccessibleAction(login.GetDlgItem(login_ids::kIdUserMode),
                       QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(login.GetCheckedRadio(login_ids::kIdAdministratorMode), 1);
    EXPECT_EQ(login.GetDlgItemText(login_ids::kIdID), "User");
    EXPECT_FALSE(login.IsItemEnabled(login_ids::kIdID));

    doAccessibleAction(login.GetDlgItem(login_ids::kIdAdministratorMode),
                       QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(login.GetDlgItemText(login_ids::kIdID), "");
    EXPECT_TRUE(login.IsItemEnabled(login_ids::kIdID));
    login.hide();
}

TEST_F(Accessibility, ThePixelReadoutDoesNotTakeTheKeyboardFocusAtStart)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    auto* readout = w.item<QLineEdit>(main_window_ids::kIdPixelReadout);
    ASSERT_NE(readout, nullptr);
    EXPECT_NE(QApplication::focusWidget(), readout);
    EXPECT_NE(w.focusWidget(), readout);
    // Still reachable with the keyboard, for reading.
    EXPECT_NE(readout->focusPolicy() & Qt::TabFocus, 0);
}

TEST_F(Accessibility, TheIdleLockAndTheAccountsDialogNameTheirControls)
{
    w.idleLock().lock();
    EXPECT_EQ(unnamedControls(&w), "");
    AccountsDialog accounts(w.eventLog(), &w);
    EXPECT_EQ(unnamedControls(&accounts), "");
}

} // namespace
