// The viewer in the console: opened from the window menu and by a double
// click on the image area, following each frame that the frame pipeline
// shows, reading the working frame without changing it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QTest>
#include <QWindow>

#include <cstring>
#include <vector>

#include "core/frame_geometry.h"
#include "kernels/histogram.h"
#include "resources/main_window_ids.h"
#include "tests/support/main_window_fixture.h"
#include "viewer/viewer_window.h"
#include "viewer/window_controls.h"

namespace {

constexpr int32_t kTotal = int32_t(frame::kBytes);

// Delivers a complete frame of `pixels` as the module reports it.
void deliverFrame(MainWindowFixture& f, const std::vector<uint16_t>& pixels)
{
    std::memcpy(f.window().link().receiveBuffer(), pixels.data(), frame::kBytes);
    ImageReport complete{1, kTotal, kTotal, 0, kTotal, 0};
    f.module().deliver(0, EV_IMAGE, &complete);
}

std::vector<uint32_t> histogramOf(const uint8_t* image)
{
    std::vector<uint32_t> counts(kernels::kHistogramBins);
    kernels::histogram(reinterpret_cast<const uint16_t*>(image), frame::kSide, frame::kSide,
                       {0, 0, frame::kSide, frame::kSide}, counts.data());
    return counts;
}

TEST(MainWindowViewer, WindowMenuOpensTheViewerAndAboutStaysLast)
{
    MainWindowFixture f;
    const QList<QAction*> actions = f.window().systemMenu()->actions();
    ASSERT_EQ(actions.size(), 10);
    EXPECT_EQ(actions[0]->text(), "Image &Viewer...");
    EXPECT_EQ(actions[1]->text(), "&PACS Settings..."); // administrator view only
    EXPECT_EQ(actions[2]->text(), "&Worklist...");
    EXPECT_EQ(actions[3]->text(), "Wor&klist Settings..."); // administrator view only
    EXPECT_EQ(actions[4]->text(), "P&rocedure");
    EXPECT_EQ(actions[5]->text(), "&EI Calibration..."); // administrator view only
    EXPECT_EQ(actions[6]->text(), "&Detector QA...");    // administrator view only
    EXPECT_EQ(actions[7]->text(), "&Accounts...");       // administrator view only
    EXPECT_TRUE(actions[8]->isSeparator());
    EXPECT_EQ(actions[9]->text(), "&About Vela...");

    EXPECT_EQ(f.window().imageViewer(), nullptr); // nothing built until asked for
    actions[0]->trigger();
    ViewerWindow* viewer = f.window().imageViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->windowTitle(), "Image Viewer");
    EXPECT_TRUE(viewer->isWindow());
    // Transient for the main window: the main window runs modally for the
    // whole session, and only its own windows take input meanwhile.
    ASSERT_NE(viewer->windowHandle(), nullptr);
    EXPECT_EQ(viewer->windowHandle()->transientParent(), f.window().windowHandle());
}

// The console runs its main window modally; a click reaching the viewer
// through the window system is not blocked by it.
TEST(MainWindowViewer, TakesInputWhileTheMainWindowRunsModally)
{
    MainWindowFixture f;
    f.window().setWindowModality(Qt::ApplicationModal);
    f.window().show();
    f.window().OnImageViewer();
    ViewerWindow* viewer = f.window().imageViewer();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    ASSERT_EQ(QApplication::activeModalWidget(), &f.window());
    QCheckBox* invert = viewer->windowControls()->invertBox();
    QTest::mouseClick(viewer->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      invert->mapTo(viewer, invert->rect().center()));
    EXPECT_TRUE(viewer->windowLevel().invert);
}

TEST(MainWindowViewer, DoubleClickOnTheImageAreaOpensTheViewer)
{
    MainWindowFixture::Options options;
    options.show = true;
    MainWindowFixture f(options);
    QWidget* area = f.window().GetDlgItem(main_window_ids::kIdImageArea);
    // Beside the area (over the readout line's row, left of the tabs) nothing opens.
    const QPoint beside = area->geometry().bottomRight() + QPoint(5, 5);
    QTest::mouseDClick(&f.window(), Qt::LeftButton, Qt::NoModifier, beside);
    EXPECT_EQ(f.window().imageViewer(), nullptr);
    QTest::mouseDClick(area, Qt::LeftButton, Qt::NoModifier, area->rect().center());
    ASSERT_NE(f.window().imageViewer(), nullptr);
    EXPECT_TRUE(f.window().imageViewer()->isVisible());
}

TEST(MainWindowViewer, FollowsEachFrameAndLeavesTheWorkingFrameAlone)
{
    MainWindowFixture f;
    f.window().OnImageViewer();
    ViewerWindow* viewer = f.window().imageViewer();
    QApplication::processEvents();
    const uint8_t* image = f.window().acquisitionPage().frames().image();
    EXPECT_EQ(viewer->frame().pixels, reinterpret_cast<const uint16_t*>(image));
    EXPECT_EQ(viewer->frame().width, 3072);

    for (uint16_t level : {2500, 9000}) {
        std::vector<uint16_t> pixels(frame::kSide * std::size_t(frame::kSide), level);
        pixels[12345] = 65535;
        deliverFrame(f, pixels);
        const std::vector<uint8_t> shown(image, image + frame::kBytes);
        QApplication::processEvents(); // the viewer reads the frame once the handler is done
        // What the pipeline left in the working frame, read whole, not changed.
        EXPECT_EQ(viewer->counts(), histogramOf(image)) << level;
        EXPECT_EQ(std::memcmp(shown.data(), image, frame::kBytes), 0) << level;
    }
}

} // namespace
