// The generator window against a real in-process virtual detector and its
// control channel on loopback: what its controls set, what it shows, how it
// finds a detector that went away and came back, and where it opens.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <memory>

#include "control_channel.h"
#include "detector_server.h"
#include "tests/detector/link_test_support.h"
#include "tests/virtual_detector/test_sockets.h"
#include "xray_generator/generator_window.h"
#include "xray_generator/window_placement.h"

namespace {

// Default server options except for the port, where 0 lets the detector take any free one.
vd::ServerOptions onPort(std::uint16_t port)
{
    vd::ServerOptions options;
    options.port = port;
    return options;
}

// A virtual detector and its control channel on loopback (port 0: any free one).
struct DetectorOnLoopback {
    // EXPECT, not ASSERT, because gtest's fatal assertions cannot be used in a constructor; a
    // failed start is reported and the test goes on to fail later.
    explicit DetectorOnLoopback(std::uint16_t port = 0, std::uint16_t controlPort = 0)
        : detector(onPort(port))
    {
        std::string error;
        EXPECT_TRUE(detector.start(&error)) << error;
        EXPECT_TRUE(control.start("127.0.0.1", controlPort, &error)) << error;
    }
    vd::VirtualDetector detector;
    // Declared after the detector it takes by reference, so it is destroyed first.
    vd::ControlServer control{detector};
};

void choose(QComboBox* box, int data)
{
    const int index = box->findData(data);
    // ASSERT here returns only from this helper, so the test is marked failed but the caller
    // carries on with the box unchanged.
    ASSERT_GE(index, 0) << data;
    box->setCurrentIndex(index);
}

TEST(GeneratorWindow, FillsInFromTheDetectorThenSetsItsBeamAndArmsFaults)
{
    DetectorOnLoopback loopback;
    vd::VirtualDetector& detector = loopback.detector;
    detector.setScene(vd::Scene::EmptyBeam);
    detector.setDoseRate(12.5);

    GeneratorWindow window(loopback.control.port());
    // The scene box stays disabled until the first state arrives from the control channel.
    EXPECT_FALSE(window.sceneBox()->isEnabled()) << "nothing to change before the detector answers";
    ASSERT_TRUE(pumpUntil([&] { return window.lastState().has_value(); }));
    EXPECT_TRUE(window.sceneBox()->isEnabled());
    EXPECT_EQ(vd::Scene(window.sceneBox()->currentData().toInt()), vd::Scene::EmptyBeam);
    EXPECT_EQ(window.doseRateBox()->value(), 12.5);
    EXPECT_EQ(window.doseRateBox()->text(), "12.5 ADU/ms") << "as the channel writes it";
    EXPECT_EQ(window.statusLine()->text(), "No console connected, 0 frames sent, armed: none");

    // The edge scenes for the MTF are offered too.
    choose(window.sceneBox(), int(vd::Scene::EdgeVertical));
    // Choosing a scene is sent on its own, without the arm button; the test waits for the
    // detector's state because the request reaches it asynchronously.
    EXPECT_TRUE(pumpUntil([&] { return detector.state().scene == vd::Scene::EdgeVertical; }));
    choose(window.sceneBox(), int(vd::Scene::Phantom));
    window.doseRateBox()->setValue(250.125);
    EXPECT_TRUE(pumpUntil([&] {
        return detector.state().scene == vd::Scene::Phantom && detector.state().doseRate == 250.125;
    })) << "scene "
        << vd::sceneName(detector.state().scene) << ", dose rate " << detector.state().doseRate;

    struct Row {
        const char* name;
        vd::Fault fault;
        int stallMs; // typed when the stall time can be typed
        const char* armed;
    };
    const Row rows[] = {
        {"failed transfer", vd::Fault::FailTransfer, 0, "armed: failed transfer"},
        {"stall for a time", vd::Fault::Stall, 300, "armed: stall for 300 ms"},
        {"stall until the console leaves", vd::Fault::Stall, 0,
         "armed: stall until the console leaves"},
        {"drop mid-frame", vd::Fault::DropMidFrame, 0, "armed: drop mid-frame"},
        {"malformed message after a stall time was typed", vd::Fault::Malformed, 0,
         "armed: malformed message"},
        {"cleared", vd::Fault::None, 0, "armed: none"},
    };
    // A stall time of 4000 is typed before the loop, while the fault may not be Stall; every row
    // except the stall ones expects 0 at the detector, so a typed time is sent only with a Stall
    // fault.
    window.stallTimeBox()->setValue(4000);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        choose(window.faultBox(), int(row.fault));
        const bool stall = row.fault == vd::Fault::Stall;
        // The stall time box is enabled only while Stall is the chosen fault.
        EXPECT_EQ(window.stallTimeBox()->isEnabled(), stall);
        if (stall)
            window.stallTimeBox()->setValue(row.stallMs);
        window.armButton()->click();
        EXPECT_TRUE(pumpUntil([&] {
            // Both the fault and the stall time must match, so a time left over from an earlier
            // row would fail the wait.
            return detector.state().fault == row.fault && detector.state().stallMs == row.stallMs;
        })) << vd::faultName(detector.state().fault)
            << " " << detector.state().stallMs;
        // endsWith, because the status line begins with the console and frame counts.
        EXPECT_TRUE(pumpUntil([&] { return window.statusLine()->text().endsWith(row.armed); }))
            << window.statusLine()->text().toStdString();
    }
    EXPECT_TRUE(window.problemLine()->isHidden());
}

TEST(GeneratorWindow, ADoseRateTypedInAnyOtherFormIsRefusedNotReadAsAnotherNumber)
{
    DetectorOnLoopback loopback;
    loopback.detector.setDoseRate(12.5);
    GeneratorWindow window(loopback.control.port());
    ASSERT_TRUE(pumpUntil([&] { return window.lastState().has_value(); }));
    QDoubleSpinBox* box = window.doseRateBox();
    // Selecting everything first makes the keys replace the whole text, and Return commits the
    // entry.
    auto type = [&](const QString& text) {
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    };

    // Each typed in turn; a refused entry leaves the value before it.
    struct Case {
        const char* typed;
        double value;
    } const cases[] = {
        {"7,5", 12.5},       {"1e3", 12.5}, {"-1", 12.5}, {"1000.5", 12.5}, {"0x10", 12.5},
        {"3.1234567", 12.5}, {"7.5", 7.5},  {"1e3", 7.5}, {"1000", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        type(QString::fromLatin1(c.typed));
        EXPECT_EQ(box->value(), c.value);
        EXPECT_EQ(box->text(), QString::fromStdString(vd::formatDoseRate(c.value)) + " ADU/ms");
        // The detector must hold the same value, so a refused entry sends nothing else in its
        // place.
        EXPECT_TRUE(pumpUntil([&] { return loopback.detector.state().doseRate == c.value; }))
            << loopback.detector.state().doseRate;
    }
}

TEST(GeneratorWindow, EveryControlHasAnAccessibleName)
{
    // Only the widgets are inspected, so no detector is started for this window.
    GeneratorWindow window(1);
    EXPECT_EQ(window.accessibleName(), "Virtual X-ray generator");
    EXPECT_EQ(window.windowTitle(), "Virtual X-ray generator");
    int controls = 0;
    // Only buttons, combo boxes and spin boxes count as controls; the two labels are checked
    // separately below.
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!qobject_cast<QAbstractButton*>(widget) && !qobject_cast<QComboBox*>(widget)
            && !qobject_cast<QAbstractSpinBox*>(widget))
            continue;
        ++controls;
        EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->metaObject()->className();
    }
    EXPECT_EQ(controls, 6) << "scene, dose rate, fault, stall time, arm, drop";
    EXPECT_FALSE(window.statusLine()->accessibleName().isEmpty());
    EXPECT_FALSE(window.problemLine()->accessibleName().isEmpty());
}

TEST(GeneratorWindow, SaysSoWhenNoDetectorAnswers)
{
    // freePort returns a port that nothing listens on, so the window's connection attempt is
    // refused.
    const auto port = std::uint16_t(vdtest::freePort());
    GeneratorWindow window(port);
    const QString reason =
        QStringLiteral("cannot reach the control channel on 127.0.0.1:%1").arg(port);
    ASSERT_TRUE(pumpUntil([&] { return window.statusLine()->text().contains(reason); }))
        << window.statusLine()->text().toStdString();
    EXPECT_TRUE(window.statusLine()->text().startsWith("Not connected: "));
    EXPECT_FALSE(window.sceneBox()->isEnabled());

    // Arming without a channel does not fail silently: the problem line appears, and it carries
    // the same reason as the status line.
    window.armButton()->click();
    EXPECT_TRUE(pumpUntil([&] { return !window.problemLine()->isHidden(); }));
    EXPECT_TRUE(window.problemLine()->text().startsWith("Fault not set: " + reason))
        << window.problemLine()->text().toStdString();
}

TEST(GeneratorWindow, FindsADetectorThatCameBackAndGivesItTheBeamAgain)
{
    // Held in a unique_ptr so the first detector can be destroyed in the middle of the test.
    auto first = std::make_unique<DetectorOnLoopback>();
    // Both ports are kept so the second detector can bind the same pair and be found by the
    // window.
    const std::uint16_t port = first->detector.port();
    const std::uint16_t controlPort = first->control.port();
    GeneratorWindow window(controlPort);
    ASSERT_TRUE(pumpUntil([&] { return window.lastState().has_value(); }));
    choose(window.sceneBox(), int(vd::Scene::EmptyBeam));
    window.doseRateBox()->setValue(7);
    choose(window.faultBox(), int(vd::Fault::FailTransfer));
    window.armButton()->click();
    ASSERT_TRUE(pumpUntil([&] {
        const vd::DetectorState state = first->detector.state();
        return state.scene == vd::Scene::EmptyBeam && state.doseRate == 7
            && state.fault == vd::Fault::FailTransfer;
    }));

    first.reset();
    ASSERT_TRUE(pumpUntil([&] {
        return window.statusLine()->text().startsWith("Not connected: ");
    })) << window.statusLine()->text().toStdString();
    // Once the detector is gone, the window drops the state it last held.
    EXPECT_FALSE(window.lastState());
    // A change made while the detector is away must be kept and given to the next detector that
    // answers.
    window.doseRateBox()->setValue(8); // while it is away

    DetectorOnLoopback second(port, controlPort);
    // The second detector must receive the scene and the dose rate of 8 set while it was away, not
    // the 7 the first one held.
    EXPECT_TRUE(pumpUntil([&] {
        const vd::DetectorState state = second.detector.state();
        return state.scene == vd::Scene::EmptyBeam && state.doseRate == 8;
    })) << "dose rate "
        << second.detector.state().doseRate;
    ASSERT_TRUE(pumpUntil([&] { return window.lastState().has_value(); }));
    EXPECT_EQ(second.detector.state().fault, vd::Fault::None)
        << "a fault is not armed again: it may be what ended the detector";
    EXPECT_FALSE(window.statusLine()->text().startsWith("Not connected: "));
}

TEST(WindowPlacement, BesideTheMainWindowAndOnTheScreen)
{
    const QRect screen(0, 0, 1920, 1080);
    struct Row {
        const char* name;
        QRect anchor;
        QSize size;
        QRect screen;
        QPoint expected;
    };
    // "taller than the screen": a height of 1200 cannot fit in 1080, so the top goes to the
    // screen's top, 0; "a second screen": 2000 + 600 + 8 = 2608, and 2608 + 300 still ends inside
    // 1920 .. 3199.
    const Row rows[] = {
        // 100 + 1000 + a gap of 8.
        {"right of it, tops level", {100, 50, 1000, 700}, {300, 400}, screen, {1108, 50}},
        // The right would end at 1808 + 299 > 1919: 1000 - 8 - 300 on the left.
        {"no room on the right", {1000, 50, 800, 700}, {300, 400}, screen, {692, 50}},
        // Neither side has room: against the screen's right edge, 1920 - 300.
        {"no room on either side", {100, 0, 1800, 700}, {300, 400}, screen, {1620, 0}},
        // The bottom stays on the screen: 1080 - 400.
        {"main window low on the screen", {100, 900, 1000, 100}, {300, 400}, screen, {1108, 680}},
        {"taller than the screen", {100, 50, 1000, 700}, {300, 1200}, screen, {1108, 0}},
        {"a second screen", {2000, 100, 600, 500}, {300, 400}, {1920, 0, 1280, 1024}, {2608, 100}},
    };
    // Every row uses a gap of 8 between the main window and the generator window.
    for (const Row& row : rows)
        EXPECT_EQ(besidePosition(row.anchor, row.size, row.screen, 8), row.expected) << row.name;
}

TEST(WindowPlacement, OpensBesideTheMainWindowOnceThatIsShown)
{
    QWidget mainWindow;
    mainWindow.setGeometry(20, 20, 200, 150);
    // Parented to mainWindow, so it is deleted with it when the test ends.
    auto* window = new GeneratorWindow(1, &mainWindow);
    window->showBeside(&mainWindow);
    // Processing events here shows that the window waits for the main window instead of appearing
    // on its own.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible()) << "not before the main window";
    mainWindow.show();
    ASSERT_TRUE(pumpUntil([&] { return window->isVisible(); }));
    // The window must start past the main window's frame on the right, with its top level with the
    // frame's top.
    EXPECT_GT(window->x(), mainWindow.frameGeometry().right()) << window->x();
    EXPECT_EQ(window->y(), mainWindow.frameGeometry().top());
    EXPECT_TRUE(window->isWindow());
    // Despite having a parent, it is its own top-level window of the Tool type.
    EXPECT_EQ(window->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
}

} // namespace
