// The main window: start-up, tabs, key filter, QUIT, About, shutdown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

#include "app/build_info.h"
#include "app/vela_app.h"
#include "core/frame_geometry.h"
#include "platform/local_time.h"
#include "resources/acquisition_ids.h"
#include "resources/calibration_ids.h"
#include "resources/main_window_ids.h"
#include "tests/support/main_window_fixture.h"

namespace {

// Returns at most the first `count` names the recording module logged, in call order. resize only
// shrinks here, so a shorter log comes back whole: one logged call with count 2 gives one name,
// and the comparison then fails instead of reading past the end.
std::vector<std::string> firstNames(const RecordingDetectorModule& module, size_t count)
{
    std::vector<std::string> names = module.callNames();
    names.resize(std::min(names.size(), count));
    return names;
}

// The module must be initialised before it is handed the event handler, and it must be handed the
// handler exactly once. The pointer is compared with DetectorEventDispatcher::OnDetectorEvent,
// which is also called directly below, so the module holds a plain function and not a member of
// one window.
TEST(MainWindowStartUp, InitialisesTheModuleThenRegistersTheHandler)
{
    MainWindowFixture f;
    EXPECT_EQ(firstNames(f.module(), 2),
              (std::vector<std::string>{"ZELVAR_Init_Network", "ZELVAR_NetworkCallback"}));
    std::vector<ModuleCall> callbacks = f.module().callsNamed("ZELVAR_NetworkCallback");
    // ASSERT rather than EXPECT, so an empty or doubled list stops the test before callbacks[0] is
    // read.
    ASSERT_EQ(callbacks.size(), 1u);
    EXPECT_EQ(callbacks[0].pointer,
              reinterpret_cast<const void*>(&DetectorEventDispatcher::OnDetectorEvent));
    // The start-up Connect follows, with the page's proposed address.
    EXPECT_EQ(f.module().callNames().at(2), "ZELVAR_Connect");
}

TEST(MainWindowStartUp, SetsDefaultWordsAndWorkingValues)
{
    MainWindowFixture f;
    CVelaDlg& w = f.window();
    const RegisterWords& d = kDefaultRegisterSet.words;
    // The default words are pinned as whole literals, so any change to kDefaultRegisterSet shows
    // here.
    EXPECT_EQ(d.GateMode, 0x50000067u);
    EXPECT_EQ(d.GateTimingValue, 0x00A0001Eu);
    EXPECT_EQ(d.GateTiming, 0x09C40001u);
    EXPECT_EQ(d.ReadyTiming, 0x0FA000C8u);
    EXPECT_EQ(d.ELTiming, 0x800A03E8u);
    EXPECT_EQ(d.ChargeTiming, 0x0004073Cu);
    EXPECT_EQ(d.IRCustom, 0x03E80000u);
    EXPECT_EQ(kDefaultRegisterSet.ReadyCommand, 0x80000000u);
    // The display-shift choice starts at index 7.
    EXPECT_EQ(w.acquisitionPage().GetCurSel(acquisition_ids::kIdDisplayShift), 7);
    EXPECT_EQ(w.link().m_nAcqMode, ACQ_NORMAL); // the start-up Connect failed, so no Initial
    // The unit id keeps its -1 start value because the failed Connect set no unit.
    EXPECT_EQ(w.link().m_nUnitID, -1);
    // The receive buffer is allocated at start-up even with no detector. Its first byte and its
    // last byte, at kBufferBytes - 1, both read zero, so both ends of the buffer are checked.
    ASSERT_NE(w.link().receiveBuffer(), nullptr);
    EXPECT_EQ(w.link().receiveBuffer()[0], 0);
    EXPECT_EQ(w.link().receiveBuffer()[frame::kBufferBytes - 1], 0);
    // The application title and the window title must be the same text.
    EXPECT_EQ(applicationTitle(), "Zelvar Master");
    EXPECT_EQ(w.windowTitle(), "Zelvar Master");
}

TEST(MainWindowStartUp, WithoutADetectorTheWindowStillOpensOnAcquisition)
{
    // With the default fixture options the start-up Connect fails, as the "Connect Fail" log line
    // shows. The window still opens, the saved values still load, and the acquisition page is
    // current.
    MainWindowFixture f({.show = true});
    EXPECT_TRUE(f.window().isVisible());
    EXPECT_TRUE(f.logTexts().contains("Load Value Completed."));
    EXPECT_TRUE(f.logTexts().contains("Connect Fail"));
    EXPECT_EQ(f.window().currentPage(), &f.window().acquisitionPage());
    EXPECT_TRUE(f.window().acquisitionPage().isVisible());
}

TEST(MainWindowStartUp, TheWindowHasNoCloseOrMinimiseBox)
{
    MainWindowFixture f;
    const Qt::WindowFlags flags = f.window().windowFlags();
    // CustomizeWindowHint makes Qt use only the hints that are set. Leaving out the close,
    // minimise and system-menu hints therefore removes those boxes.
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
}

TEST(MainWindowStartUp, LaunchOptionAddressIsTheOneConnectedTo)
{
    // The proposed detector is static application state that outlives the fixture. It is set
    // before the window is built and cleared right after, so later tests see no address.
    CVelaApp::setProposedDetector({"127.0.0.1", "7123"});
    MainWindowFixture f;
    CVelaApp::setProposedDetector({});
    std::vector<ModuleCall> connects = f.module().callsNamed("ZELVAR_Connect");
    ASSERT_EQ(connects.size(), 1u);
    // The whole call text is compared, so the address and port must be passed as given, in that
    // order.
    EXPECT_EQ(connects[0].text, "ZELVAR_Connect(127.0.0.1, 7123, zelvar, 8529, 0)");
}

TEST(MainWindowStartUp, SocketFailureShowsTheMessageAndOpensNoWindow)
{
    // There is no fixture: InitInstance is called directly with its own services and module, so
    // the failure can be seen before any window exists.
    ScopedScriptedServices services;
    RecordingDetectorModule module;
    platform::setSocketsUnavailableForTests(true);
    const bool result = CVelaApp::InitInstance(module);
    // The sockets switch is process-wide, so it is turned back off before anything is checked.
    platform::setSocketsUnavailableForTests(false);
    EXPECT_FALSE(result);
    EXPECT_EQ(services.boxes().texts(), QStringList{"Windows sockets initialization failed."});
    // An empty call log means the module was never initialised and no handler was registered.
    EXPECT_TRUE(module.calls().empty());
    EXPECT_EQ(CVelaApp::mainWindow(), nullptr);
}

// The window is shown, because a hidden parent makes every page report isVisible() false and the
// checks would mean nothing.
class MainWindowTabs : public ::testing::Test {
protected:
    // Exactly one page shown, and it is `page`.
    void expectOnlyShown(const Dialog* page)
    {
        CVelaDlg& w = f.window();
        // Counts the visible pages among the three. It is compared with 1, so a switch that
        // forgets to hide the old page fails.
        int shown = 0;
        for (const Dialog* p :
             {static_cast<Dialog*>(&w.settingPage()), static_cast<Dialog*>(&w.acquisitionPage()),
              static_cast<Dialog*>(&w.calibrationPage())}) {
            if (p->isVisible())
                ++shown;
        }
        EXPECT_EQ(shown, 1);
        EXPECT_TRUE(page->isVisible());
        // The window's own idea of the current page must match the page that is shown.
        EXPECT_EQ(w.currentPage(), page);
    }

    void clickTab(int index)
    {
        QTabBar* bar = f.window().tabControl()->tabBar();
        // Clicks the centre of the tab's rectangle, so the switch goes through the bar's mouse
        // handling as a user's click would, not through setCurrentIndex.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }

    MainWindowFixture f{{.show = true}};
};

TEST_F(MainWindowTabs, TabsHaveTheirTextsImagesAndPages)
{
    QTabWidget* tab = f.window().tabControl();
    ASSERT_EQ(tab->count(), 3);
    EXPECT_EQ(tab->tabText(0), "Acquisition");
    EXPECT_EQ(tab->tabText(1), "Calibration");
    EXPECT_EQ(tab->tabText(2), "Setting");
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(tab->tabIcon(i).isNull());
    EXPECT_EQ(tab->currentIndex(), 0);

    // Each page sits 5 px in from the left and right, 25 px from the top and 5 px from the bottom.
    // A 400 x 300 tab control gives QRect(5, 25, 390, 270).
    const QRect expected(5, 25, tab->width() - 10, tab->height() - 30);
    for (Dialog* page : {static_cast<Dialog*>(&f.window().settingPage()),
                         static_cast<Dialog*>(&f.window().acquisitionPage()),
                         static_cast<Dialog*>(&f.window().calibrationPage())}) {
        // The pages are direct children of the tab widget, and the switching code shows and hides
        // them itself.
        EXPECT_EQ(page->parentWidget(), tab);
        EXPECT_EQ(page->geometry(), expected);
    }
    expectOnlyShown(&f.window().acquisitionPage());
}

TEST_F(MainWindowTabs, SwitchingShowsExactlyOnePage)
{
    clickTab(2);
    expectOnlyShown(&f.window().settingPage());
    clickTab(1);
    expectOnlyShown(&f.window().calibrationPage());
    clickTab(1); // the tab already selected: its page stays
    expectOnlyShown(&f.window().calibrationPage());
    clickTab(0);
    expectOnlyShown(&f.window().acquisitionPage());
}

TEST_F(MainWindowTabs, EnterAndEscapeDoNothingAnywhereInTheWindow)
{
    CVelaDlg& w = f.window();
    int quits = 0;
    // Counts every QUIT command. An Enter or Escape that reached the dialog's default accept or
    // reject would show up as a quit or as a hidden window.
    w.OnCommand(main_window_ids::kIdQuit, [&] { ++quits; });
    clickTab(2);
    auto* readout = w.item<QLineEdit>(main_window_ids::kIdPixelReadout);
    QWidget* pageControl = w.settingPage().findChild<QLineEdit*>();
    for (QWidget* target : {static_cast<QWidget*>(&w), static_cast<QWidget*>(readout), pageControl,
                            static_cast<QWidget*>(w.eventLog().list())}) {
        if (target == nullptr)
            continue;
        // Names the target a failure came from, since the same keys are sent to four widgets.
        SCOPED_TRACE(target->objectName().toStdString());
        target->setFocus();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(target, key);
    }
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(quits, 0);
    // The setting page chosen by the click at 177 is still the only page shown, so none of the
    // keys switched or hid a page.
    expectOnlyShown(&w.settingPage());
}

TEST_F(MainWindowTabs, QuitEndsTheWindowWithOk)
{
    f.window().SendCommand(main_window_ids::kIdQuit);
    // QUIT ends the window with kIdOk as its result and hides it.
    EXPECT_EQ(f.window().result(), platform::kIdOk);
    EXPECT_FALSE(f.window().isVisible());
}

TEST_F(MainWindowTabs, AboutIsTheLastMenuItemAfterASeparatorAndOpensAboutVela)
{
    QMenu* menu = f.window().systemMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_GE(actions.size(), 2);
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    QAction* about = actions.back();
    EXPECT_EQ(about->text(), "&About Vela...");
    // The action's data carries the command id, which is how the About item is told apart from the
    // other menu entries.
    EXPECT_EQ(about->data().toInt(), main_window_ids::kIdSystemCommandAbout);

    QString title;
    QStringList lines;
    // The About box is modal, so trigger() does not return until it closes. A zero-time timer,
    // queued before trigger, runs inside the box's event loop, collects its title and its
    // non-empty labels, and closes it with OK.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        for (QLabel* label : box->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                lines << label->text();
        box->SendCommand(platform::kIdOk);
    });
    about->trigger();
    EXPECT_EQ(title, "About Vela");
    // The version of the one project() line in CMake, and the build.
    EXPECT_EQ(
        lines,
        (QStringList{"Zelvar Master",
                     QStringLiteral("Version %1, build %2").arg(velaVersion(), velaBuild())}));
    // Ties the shown version to the compile-time VELA_PROJECT_VERSION string through literal
    // concatenation, without relying on velaVersion().
    EXPECT_TRUE(lines.back().startsWith("Version " VELA_PROJECT_VERSION ", build "));
}

TEST_F(MainWindowTabs, TheWindowMenuHasAVisibleButtonAndKeys)
{
    CVelaDlg& w = f.window();
    QMenu* menu = w.systemMenu();
    QToolButton* button = w.menuButton();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(w.tabControl()->cornerWidget(Qt::TopRightCorner), button);
    EXPECT_EQ(button->accessibleName(), "Window menu");
    EXPECT_FALSE(button->toolTip().isEmpty());
    // Shortcuts work in the active window.
    w.activateWindow();
    // Shortcuts act only in the active window, so the test waits for activation before it sends
    // any key.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    // Four ways to open the menu: the corner button, Alt+M on the window, and Shift+F10 or the
    // Menu key on the tab control.
    const std::function<void()> ways[] = {
        [&] { QTest::mouseClick(button, Qt::LeftButton); },
        [&] { QTest::keyClick(&w, Qt::Key_M, Qt::AltModifier); },
        [&] { QTest::keyClick(w.tabControl(), Qt::Key_F10, Qt::ShiftModifier); },
        [&] { QTest::keyClick(w.tabControl(), Qt::Key_Menu); },
    };
    int way = 0;
    for (const auto& open : ways) {
        SCOPED_TRACE(way++);
        open();
        EXPECT_TRUE(menu->isVisible());
        // Ready for the arrow keys and Enter: the first entry is selected.
        ASSERT_NE(menu->activeAction(), nullptr);
        // The first entry is active when the menu opens, so the arrow keys and Enter work at once.
        EXPECT_EQ(menu->activeAction()->text(), "Image &Viewer...");
        // Closes the menu after each way, so the next way starts from a closed menu.
        menu->hide();
    }
}

TEST_F(MainWindowTabs, MainControlsSayWhatTheyDoInTheirTooltips)
{
    CVelaDlg& w = f.window();
    namespace acq = acquisition_ids;
    EXPECT_TRUE(
        w.acquisitionPage().GetDlgItem(acq::kIdGFilter)->toolTip().contains("3 x 3 median filter"));
    for (int id : {acq::kIdAcquisition, acq::kIdGainCorrection, acq::kIdOffsetCorrection,
                   acq::kIdBpmCorrection, acq::kIdBrowse})
        EXPECT_FALSE(w.acquisitionPage().GetDlgItem(id)->toolTip().isEmpty()) << id;
    for (int id : {main_window_ids::kIdAdmin, main_window_ids::kIdSaveValue,
                   main_window_ids::kIdLoadValue, main_window_ids::kIdQuit})
        EXPECT_FALSE(w.GetDlgItem(id)->toolTip().isEmpty()) << id;
    for (int id : {calibration_ids::kIdGetBright, calibration_ids::kIdGetDark,
                   calibration_ids::kIdBpmGenerate, calibration_ids::kIdSaveBmp})
        EXPECT_FALSE(w.calibrationPage().GetDlgItem(id)->toolTip().isEmpty()) << id;
}

TEST_F(MainWindowTabs, MouseMovesOverTheImageAreaReachThePixelReadout)
{
    CVelaDlg& w = f.window();
    auto* readout = w.item<QLineEdit>(main_window_ids::kIdPixelReadout);
    ASSERT_NE(readout, nullptr);
    // The readout is cleared first, so any text after the move must have come from the move.
    readout->clear();
    QWidget* area = w.GetDlgItem(main_window_ids::kIdImageArea);
    QTest::mouseMove(area, QPoint(area->width() / 2, area->height() / 2));
    EXPECT_FALSE(readout->text().isEmpty());
}

TEST(MainWindowShutdown, TheModuleLetsGoBeforeTheBufferIsReleased)
{
    MainWindowFixture f;
    // Shutdown sets the closing flag and registers the handler again with a null pointer, as the
    // last module call. It leaves the receive buffer allocated.
    f.window().ShutdownDetectorLink();
    EXPECT_TRUE(f.window().link().m_bClosing.load());
    std::vector<ModuleCall> callbacks = f.module().callsNamed("ZELVAR_NetworkCallback");
    ASSERT_EQ(callbacks.size(), 2u);
    EXPECT_EQ(callbacks[1].pointer, nullptr);
    EXPECT_EQ(f.module().callNames().back(), "ZELVAR_NetworkCallback");
    // The buffer is still there; only the window's destruction frees it.
    EXPECT_NE(f.window().link().receiveBuffer(), nullptr);
    // Calling it again makes no third registration.
    f.window().ShutdownDetectorLink(); // a second call changes nothing
    EXPECT_EQ(f.module().callsNamed("ZELVAR_NetworkCallback").size(), 2u);
    // Events that still arrive are answered at once.
    ConnectReport report{0};
    // After shutdown the dispatcher still answers an incoming event, with 0.
    EXPECT_EQ(DetectorEventDispatcher::OnDetectorEvent(0, EV_CONNECT, &report, 0, 0, 0), 0);
}

// The handler the module holds outlives the window: once the window (and
// its dispatcher) is gone, an event reaches nothing and is answered with 0.
TEST(MainWindowShutdown, EventsAfterTheWindowIsGoneReachNoHandler)
{
    {
        // The fixture and its window are destroyed at this closing brace.
        MainWindowFixture f;
    }
    ConnectReport report{0};
    EXPECT_EQ(DetectorEventDispatcher::OnDetectorEvent(0, EV_CONNECT, &report, 0, 0, 0), 0);
    // A disconnect with a null report is answered with 0 as well.
    EXPECT_EQ(DetectorEventDispatcher::OnDetectorEvent(0, EV_DISCONNECT, nullptr, 0, 0, 0), 0);
}

} // namespace
