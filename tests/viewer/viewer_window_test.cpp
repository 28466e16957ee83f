// The viewer window over a synthetic frame: the fitted picture's aspect
// ratio, zoom about the pointer, the window typed, dragged, automatic and
// inverted, the pixel readout, a region's statistics and a line's profile
// drawn with the mouse, "Save view as PNG", the settings file, and that a
// closed viewer does not read the frame.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <fstream>
#include <vector>

#include "kernels/histogram.h"
#include "platform/paths.h"
#include "platform/scripted_services.h"
#include "tests/support/temporary_drive.h"
#include "viewer/histogram_widget.h"
#include "viewer/line_profile.h"
#include "viewer/profile_plot.h"
#include "viewer/statistics_panel.h"
#include "viewer/viewer_window.h"
#include "viewer/window_controls.h"

namespace {

constexpr uint32_t kBackground = 0xff303030u;

struct Plane {
    int width, height;
    std::vector<uint16_t> pixels;
    Plane(int w, int h, uint16_t value = 0) : width(w), height(h), pixels(std::size_t(w) * h, value)
    {
    }
    uint16_t& at(int x, int y) { return pixels[std::size_t(y) * width + x]; }
    FrameProvider provider() const
    {
        return [this] { return ViewedFrame{pixels.data(), width, height}; };
    }
};

void mouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
           QPointF at)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void drag(QWidget* widget, Qt::MouseButton button, QPointF from, QPointF to)
{
    mouse(widget, QEvent::MouseButtonPress, button, button, from);
    mouse(widget, QEvent::MouseMove, Qt::NoButton, button, (from + to) / 2);
    mouse(widget, QEvent::MouseMove, Qt::NoButton, button, to);
    mouse(widget, QEvent::MouseButtonRelease, button, Qt::NoButton, to);
}

void wheel(QWidget* widget, QPointF at, int angle)
{
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

uint32_t pictureAt(const FrameCanvas& canvas, QPoint at)
{
    return canvas.picture().pixel(at) | 0xff000000u;
}

// A viewer over a frame in a fresh drive C, shown offscreen, the automatic
// window off so that each test sets the window it needs.
class Viewer : public ::testing::Test {
protected:
    explicit Viewer(Plane plane = Plane(3072, 3072, 1000)) : frame(std::move(plane))
    {
        std::filesystem::create_directories(drive.path() / "DR_DATA");
        viewer = std::make_unique<ViewerWindow>(frame.provider());
        viewer->windowControls()->automaticBox()->setChecked(false);
        viewer->resize(1000, 700);
        viewer->show();
        QApplication::processEvents();
    }
    FrameCanvas* canvas() { return viewer->canvas(); }
    // Draws the picture now, as the next paint would.
    void draw() { canvas()->renderPicture(); }

    TemporaryDriveC drive;
    ScopedScriptedServices services;
    Plane frame;
    std::unique_ptr<ViewerWindow> viewer;
};

TEST(ViewerCanvas, FittedPictureKeepsTheFramesAspectRatio)
{
    // A frame three times as wide as high in a square canvas: 600 x 200
    // pixels of picture, centred, background above and below.
    const Plane wide(300, 100, 500);
    FrameCanvas canvas;
    canvas.setFrameProvider(wide.provider());
    canvas.resize(600, 600);
    canvas.fitToWindow();
    canvas.renderPicture();
    int top = -1, bottom = -1, left = -1, right = -1;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 600; ++x)
            if (pictureAt(canvas, {x, y}) != kBackground) {
                top = top < 0 ? y : top;
                bottom = y;
                left = left < 0 || x < left ? x : left;
                right = std::max(right, x);
            }
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 599);
    EXPECT_EQ(top, 200);
    EXPECT_EQ(bottom, 399);
}

TEST_F(Viewer, WheelZoomKeepsThePixelUnderThePointer)
{
    ASSERT_TRUE(canvas()->transform().fitted());
    const double fittedScale = canvas()->transform().scale();
    const QPointF pointer(123.0, 234.0);
    const auto before = canvas()->pixelAt(pointer);
    ASSERT_TRUE(before.has_value());
    for (int angle : {120, 120, 360, -120, 240, 60}) {
        wheel(canvas(), pointer, angle);
        EXPECT_EQ(canvas()->pixelAt(pointer), before) << "after " << angle;
    }
    EXPECT_FALSE(canvas()->transform().fitted());
    // 6.5 notches in all, a quarter each.
    EXPECT_NEAR(canvas()->transform().scale(), fittedScale * std::pow(1.25, 6.5), 1e-12);
}

// On a raster window the picture is drawn straight into the window's backing
// store; what reaches the screen is the composed picture, pixel for pixel.
TEST_F(Viewer, PaintedScreenEqualsTheComposedPicture)
{
    for (std::size_t i = 0; i < frame.pixels.size(); ++i)
        frame.pixels[i] = uint16_t(i * 2654435761u >> 18);
    viewer->setWindowLevel({30000, 20000, false});
    for (const double scale : {0.3, 1.0, 3.7}) {
        canvas()->setView(scale, QPointF(17.3, 3000.6)); // the frame's corner in view
        canvas()->repaint();
        const QPoint at = canvas()->mapTo(viewer.get(), QPoint(0, 0));
        const QImage screen =
            viewer->screen()
                ->grabWindow(viewer->winId(), at.x(), at.y(), canvas()->width(), canvas()->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        draw();
        ASSERT_EQ(screen.size(), canvas()->picture().size());
        EXPECT_TRUE(screen == canvas()->picture().convertToFormat(QImage::Format_RGB32))
            << "scale " << scale;
    }
}

TEST_F(Viewer, TypedWindowAndInvertReachThePictureAndValuesOutsideClamp)
{
    frame.at(0, 0) = 0;
    frame.at(1, 0) = 100;
    frame.at(2, 0) = 65535;
    viewer->frameShown();
    QApplication::processEvents();
    canvas()->setView(1.0, QPointF(canvas()->width() / 2.0, canvas()->height() / 2.0));
    WindowControls* controls = viewer->windowControls();
    // Centre 128, width 256: the values 0 .. 255 are the greys.
    controls->centreBox()->setValue(128);
    controls->widthBox()->setValue(256);
    EXPECT_EQ(viewer->windowLevel(), (WindowLevel{128, 256, false}));
    draw();
    EXPECT_EQ(pictureAt(*canvas(), {0, 0}), 0xff000000u);
    EXPECT_EQ(pictureAt(*canvas(), {1, 0}), 0xff646464u);
    EXPECT_EQ(pictureAt(*canvas(), {2, 0}), 0xffffffffu); // white, not wrapped round
    EXPECT_EQ(pictureAt(*canvas(), {3, 0}), 0xffffffffu); // 1000 is above the window
    controls->invertBox()->setChecked(true);
    draw();
    EXPECT_EQ(pictureAt(*canvas(), {0, 0}), 0xffffffffu);
    EXPECT_EQ(pictureAt(*canvas(), {1, 0}), 0xff9b9b9bu); // 255 - 100
    EXPECT_TRUE(viewer->windowLevel().invert);
}

// The viewer's one-key commands ("1" for 1:1, "F" fit, "I" invert) must not
// take the keys typed into the window boxes; Escape leaves full screen.
TEST_F(Viewer, KeysTypedIntoTheBoxesAreValuesAndEscapeLeavesFullScreen)
{
    viewer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer.get()));
    QSpinBox* centre = viewer->windowControls()->centreBox();
    centre->setFocus();
    centre->selectAll();
    QTest::keyClicks(centre, "1104");
    QTest::keyClick(centre, Qt::Key_Return);
    EXPECT_EQ(viewer->windowLevel().centre, 1104);
    EXPECT_TRUE(canvas()->transform().fitted()); // "1" did not zoom to 1:1
    EXPECT_FALSE(viewer->windowLevel().invert);

    viewer->toggleFullScreen();
    EXPECT_TRUE(viewer->isFullScreen());
    QTest::keyClick(viewer.get(), Qt::Key_Escape);
    EXPECT_FALSE(viewer->isFullScreen());
}

TEST_F(Viewer, RightDragMovesTheWindowAndTheControlsFollow)
{
    viewer->setWindowLevel({5000, 2000, false});
    // 30 pixels right and 20 up; a pixel is 2000 / 200 = 10 values.
    drag(canvas(), Qt::RightButton, {200, 200}, {230, 180});
    const WindowLevel expected{4800, 2300, false};
    EXPECT_EQ(viewer->windowLevel(), expected);
    EXPECT_EQ(viewer->windowControls()->windowLevel(), expected);
    EXPECT_EQ(canvas()->transform().fitted(), true); // a window drag does not pan
}

TEST_F(Viewer, AutomaticWindowComesFromTheHistogram)
{
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            frame.at(x, y) = uint16_t(2000 + (x + y) % 1000);
    frame.at(5, 5) = 65535; // one hot pixel does not stretch the window
    viewer->frameShown();
    QApplication::processEvents();
    viewer->windowControls()->autoButton()->click();
    const WindowLevel w = viewer->windowLevel();
    EXPECT_EQ(w, automaticWindow(viewer->counts().data(), false));
    EXPECT_GE(w.lowest(), 2000);
    EXPECT_LE(w.highest(), 2999);
    EXPECT_EQ(viewer->counts()[65535], 1u);
}

// A few saturated pixels do not squeeze the bulk of the histogram into one
// column: the range runs from the 0.05 % to the 99.95 % point and the window.
TEST(ViewerHistogram, RangeFollowsTheBulkAndTheWindow)
{
    std::vector<uint32_t> counts(kernels::kHistogramBins, 0);
    for (int v = 4000; v < 6000; ++v)
        counts[std::size_t(v)] = 100;
    counts[16383] = 50; // hot pixels: 0.025 %
    HistogramWidget histogram;
    histogram.setWindowLevel(WindowLevel::spanning(4500, 5500));
    histogram.setCounts(counts);
    // 0.05 % of 200,050 is rank 101, value 4001; 99.95 % is rank 199,950, value 5999;
    // a margin of a twentieth of 1998 on each side.
    EXPECT_EQ(histogram.firstValue(), 4001 - 99);
    EXPECT_EQ(histogram.lastValue(), 5999 + 99);
    histogram.setWindowLevel(WindowLevel::spanning(0, 65535));
    EXPECT_EQ(histogram.firstValue(), 0);
    EXPECT_EQ(histogram.lastValue(), 65535);
}

TEST_F(Viewer, PointerReadoutNamesTheDrawnPixelAndItsValue)
{
    frame.at(1700, 1400) = 4321;
    canvas()->setView(4.0, QPointF(1700.5, 1400.5));
    const QPointF centre(canvas()->width() / 2.0, canvas()->height() / 2.0);
    ASSERT_EQ(canvas()->pixelAt(centre), QPoint(1700, 1400));
    mouse(canvas(), QEvent::MouseMove, Qt::NoButton, Qt::NoButton, centre);
    EXPECT_EQ(viewer->pointerReadout(), "X 1700  Y 1400  Value 4321");
    mouse(canvas(), QEvent::MouseMove, Qt::NoButton, Qt::NoButton, centre + QPointF(4, 0));
    EXPECT_EQ(viewer->pointerReadout(), "X 1701  Y 1400  Value 1000");
    // Off the frame: nothing to read.
    canvas()->setView(1.0, QPointF(0, 0));
    mouse(canvas(), QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {2, 2});
    EXPECT_EQ(viewer->pointerReadout(), "");
}

// What a screen reader says of a label: its accessible name, then its description.
QString spoken(const QLabel* label)
{
    QAccessibleInterface* access =
        QAccessible::queryAccessibleInterface(const_cast<QLabel*>(label));
    return access->text(QAccessible::Name) + " | " + access->text(QAccessible::Description);
}

// The label of a figure whose accessible name starts with `name`.
const QLabel* figureLabel(const QWidget* window, const QString& name)
{
    for (const QLabel* label : window->findChildren<QLabel*>())
        if (label->accessibleName().startsWith(name + ":"))
            return label;
    return nullptr;
}

TEST_F(Viewer, TheFiguresTellAssistiveToolsTheirValuesNotOnlyTheirCaptions)
{
    frame.at(1700, 1400) = 4321;
    canvas()->setView(4.0, QPointF(1700.5, 1400.5));
    mouse(canvas(), QEvent::MouseMove, Qt::NoButton, Qt::NoButton,
          QPointF(canvas()->width() / 2.0, canvas()->height() / 2.0));
    const QLabel* pointer = figureLabel(viewer.get(), "Pixel under the pointer");
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(spoken(pointer),
              "Pixel under the pointer: X 1700  Y 1400  Value 4321 | X 1700  Y 1400  Value 4321");
    canvas()->setView(1.0, QPointF(0, 0));
    mouse(canvas(), QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {2, 2});
    EXPECT_EQ(spoken(pointer), "Pixel under the pointer: none | none");

    const QLabel* zoom = figureLabel(viewer.get(), "Zoom");
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(spoken(zoom), "Zoom: Zoom 100.0 % | Zoom 100.0 %");

    canvas()->setRegion(kernels::PlaneRegion{0, 0, 2, 1});
    QApplication::processEvents();
    const QLabel* mean = viewer->statistics()->findChild<QLabel*>("Mean");
    ASSERT_NE(mean, nullptr);
    EXPECT_EQ(spoken(mean), "Mean: " + mean->text() + " | " + mean->text());
    EXPECT_NE(mean->text(), "-");
}

TEST_F(Viewer, RegionDrawnWithTheMouseShowsItsStatistics)
{
    // A 40 x 30 checkerboard of 900 and 1100 at (100, 200): mean 1000, every
    // pixel 100 from it, sample deviation 100 x sqrt(1200 / 1199) = 100.04.
    for (int y = 200; y < 230; ++y)
        for (int x = 100; x < 140; ++x)
            frame.at(x, y) = (x + y) % 2 ? 1100 : 900;
    viewer->frameShown();
    QApplication::processEvents();
    canvas()->setTool(CanvasTool::Region);
    canvas()->setView(1.0, QPointF(canvas()->width() / 2.0, canvas()->height() / 2.0));
    ASSERT_EQ(canvas()->pixelAt({100.5, 200.5}), QPoint(100, 200));
    drag(canvas(), Qt::LeftButton, {100.5, 200.5}, {139.5, 229.5});
    ASSERT_TRUE(canvas()->region().has_value());
    const kernels::PlaneRegion r = *canvas()->region();
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}),
              (std::vector<int>{100, 200, 40, 30}));
    const StatisticsPanel* s = viewer->statistics();
    EXPECT_EQ(s->figure("Pixels"), "1200");
    EXPECT_EQ(s->figure("Mean"), "1000.00");
    EXPECT_EQ(s->figure("Std dev"), "100.04");
    EXPECT_EQ(s->figure("Min"), "900");
    EXPECT_EQ(s->figure("Max"), "1100");
    EXPECT_EQ(s->figure("SNR"), "10.00"); // 1000 / 100.04 = 9.996
    EXPECT_EQ(s->figure("Region"), "100, 200  40 x 30");

    // A new frame: the same region, read again.
    for (int y = 200; y < 230; ++y)
        for (int x = 100; x < 140; ++x)
            frame.at(x, y) = 3000;
    viewer->frameShown();
    QApplication::processEvents();
    EXPECT_EQ(s->figure("Mean"), "3000.00");
    EXPECT_EQ(s->figure("SNR"), "infinite (no noise)");
}

TEST_F(Viewer, LineDrawnWithTheMouseShowsItsProfile)
{
    for (int x = 0; x < 64; ++x)
        frame.at(x, 10) = uint16_t(5000 + 3 * x);
    viewer->frameShown();
    QApplication::processEvents();
    canvas()->setTool(CanvasTool::Line);
    canvas()->setView(1.0, QPointF(canvas()->width() / 2.0, canvas()->height() / 2.0));
    drag(canvas(), Qt::LeftButton, {2.5, 10.5}, {9.5, 10.5});
    const LineProfile& profile = viewer->profilePlot()->profile();
    EXPECT_EQ(profile.values,
              (std::vector<uint16_t>{5006, 5009, 5012, 5015, 5018, 5021, 5024, 5027}));
    EXPECT_DOUBLE_EQ(profile.length, 7.0);
}

TEST_F(Viewer, SaveViewAsPngWritesWhatIsShownOrSaysWhyNot)
{
    canvas()->setRegion(kernels::PlaneRegion{1000, 1000, 500, 500});
    const QString path = QString::fromStdString((drive.path() / "view.png").string());
    services.files().queueSaveAnswer(path);
    viewer->onSaveViewAsPng();
    ASSERT_EQ(services.files().saveRequests().size(), 1u);
    EXPECT_EQ(services.files().saveRequests()[0].title, "Save view as PNG");
    QImage saved(path);
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), canvas()->size());
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32),
              viewer->viewImage().convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(services.boxes().shown().empty());

    const QString nowhere = QString::fromStdString((drive.path() / "no" / "view.png").string());
    EXPECT_FALSE(viewer->saveViewAsPng(nowhere));
    ASSERT_EQ(services.boxes().shown().size(), 1u);
    EXPECT_TRUE(services.boxes().texts().front().contains(nowhere));
    EXPECT_FALSE(QFile::exists(nowhere));
}

TEST_F(Viewer, SettingsAreKeptForTheNextStart)
{
    viewer->setWindowLevel({1234, 567, true});
    canvas()->setTool(CanvasTool::Line);
    canvas()->setView(2.0, QPointF(800, 900));
    viewer->close();
    ASSERT_TRUE(std::filesystem::exists(paths::findExisting(ViewerSettings::kPath)));

    ViewerWindow next(frame.provider());
    EXPECT_EQ(next.windowLevel(), (WindowLevel{1234, 567, true}));
    EXPECT_EQ(next.canvas()->tool(), CanvasTool::Line);
    EXPECT_FALSE(next.windowControls()->automaticForEachFrame());
    EXPECT_FALSE(next.canvas()->transform().fitted());
    EXPECT_DOUBLE_EQ(next.canvas()->transform().scale(), 2.0);
    EXPECT_EQ(next.canvas()->transform().centre(), QPointF(800, 900));
}

TEST_F(Viewer, OddSettingsFileGivesUsableValues)
{
    viewer->close();
    std::ofstream(paths::toHostPath(ViewerSettings::kPath))
        << "[viewer]\nWindowWidth=-5\nWindowCentre=99999999\nZoomPercent=abc\nFit=0\n"
           "CentreX=-7\nTool=9\nLeft=10\nTop=10\nWidth=0\nHeight=300\n\x01\x02 stray bytes\n";
    const ViewerSettings s = ViewerSettings::load();
    EXPECT_EQ(s.window, (WindowLevel{65535, 1, false}));
    EXPECT_EQ(s.scale, ViewTransform::kMinScale); // "abc" reads 0
    EXPECT_EQ(s.centre.x(), 0.0);
    EXPECT_EQ(s.tool, CanvasTool::Pan);
    EXPECT_FALSE(s.geometry.isValid());
    ViewerWindow next(frame.provider()); // and the viewer starts with them
    EXPECT_EQ(next.windowLevel(), s.window);
}

// What a screen reader says for each control that takes the focus or a click.
TEST_F(Viewer, EveryControlHasAnAccessibleName)
{
    int controls = 0;
    for (QWidget* widget : viewer->findChildren<QWidget*>()) {
        const bool control = (widget->focusPolicy() & Qt::TabFocus) != 0
            || qobject_cast<QAbstractButton*>(widget) != nullptr;
        if (!control || !widget->isVisibleTo(viewer.get()))
            continue;
        ++controls;
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(access, nullptr) << widget->metaObject()->className();
        EXPECT_FALSE(access->text(QAccessible::Name).trimmed().isEmpty())
            << widget->metaObject()->className() << " " << widget->objectName().toStdString();
    }
    EXPECT_GE(controls, 10); // the canvas, the window controls and the tool bar at least
}

TEST(ViewerWhileClosed, ANewFrameCostsNoReadingUntilTheViewerOpens)
{
    TemporaryDriveC drive;
    std::filesystem::create_directories(drive.path() / "DR_DATA");
    const Plane plane(64, 64, 7);
    int reads = 0;
    ViewerWindow viewer([&] {
        ++reads;
        return ViewedFrame{plane.pixels.data(), plane.width, plane.height};
    });
    const int atStart = reads;
    for (int i = 0; i < 100; ++i)
        viewer.frameShown();
    QApplication::processEvents();
    EXPECT_EQ(reads, atStart);
    viewer.show();
    QApplication::processEvents();
    EXPECT_GT(reads, atStart);
    EXPECT_EQ(viewer.counts()[7], 64u * 64u);
}

} // namespace
