// Zoom and pan: the fitted frame keeps its aspect ratio, zooming keeps the
// frame point under the pointer where it is, and the view never loses the
// frame.
#include <gtest/gtest.h>

#include <cmath>

#include "viewer/view_transform.h"

namespace {

void expectNear(QPointF a, QPointF b, const char* what)
{
    EXPECT_NEAR(a.x(), b.x(), 1e-9) << what;
    EXPECT_NEAR(a.y(), b.y(), 1e-9) << what;
}

TEST(ViewTransform, FitShowsTheWholeFrameCentredWithItsAspectRatio)
{
    const struct {
        QSize frame, view;
    } cases[] = {
        {{3072, 3072}, {569, 489}}, // the main window's image area
        {{3072, 3072}, {1920, 1080}},
        {{3072, 3072}, {300, 900}},
        {{400, 100}, {800, 800}}, // a wide frame in a square view
    };
    for (const auto& c : cases) {
        ViewTransform t;
        t.setFrameSize(c.frame);
        t.setViewSize(c.view);
        t.fit();
        const QPointF topLeft = t.toView(QPointF(0, 0));
        const QPointF bottomRight = t.toView(QPointF(c.frame.width(), c.frame.height()));
        const double shownWidth = bottomRight.x() - topLeft.x();
        const double shownHeight = bottomRight.y() - topLeft.y();
        // True aspect ratio, as large as fits, centred.
        EXPECT_NEAR(shownWidth / shownHeight, double(c.frame.width()) / c.frame.height(), 1e-9);
        EXPECT_NEAR(std::max(shownWidth / c.view.width(), shownHeight / c.view.height()), 1.0,
                    1e-9);
        EXPECT_NEAR(topLeft.x(), c.view.width() - bottomRight.x(), 1e-9);
        EXPECT_NEAR(topLeft.y(), c.view.height() - bottomRight.y(), 1e-9);
        EXPECT_TRUE(t.fitted());
    }
}

TEST(ViewTransform, ZoomKeepsThePointUnderThePointer)
{
    ViewTransform t;
    t.setFrameSize({3072, 3072});
    t.setViewSize({1000, 700});
    // Fitted, the frame fills x 150 .. 850: anchors at its corners and inside.
    const QPointF anchors[] = {{150.5, 0.5}, {400.25, 600.5}, {849.5, 699.5}, {500, 350}};
    for (const QPointF anchor : anchors) {
        t.fit();
        for (const double factor : {1.25, 3.0, 0.8, 10.0}) {
            const QPointF before = t.toFrame(anchor);
            t.zoomBy(factor, anchor);
            expectNear(t.toFrame(anchor), before, "after zooming by the factor");
            EXPECT_FALSE(t.fitted());
        }
    }
    // 1:1 about a point: one frame pixel a view pixel, the point still fixed.
    const QPointF before = t.toFrame({250, 250});
    t.zoomTo(1.0, {250, 250});
    EXPECT_EQ(t.sampling().stepX, kernels::ViewSampling::kOne);
    expectNear(t.toFrame({250, 250}), before, "after 1:1");
}

TEST(ViewTransform, LimitsKeepTheFrameInView)
{
    ViewTransform t;
    t.setFrameSize({3072, 3072});
    t.setViewSize({800, 600});
    t.zoomTo(1e9, {400, 300});
    EXPECT_EQ(t.scale(), ViewTransform::kMaxScale);
    t.zoomTo(0, {400, 300});
    EXPECT_EQ(t.scale(), ViewTransform::kMinScale);
    // A drag far past an edge leaves 32 view pixels of the frame in sight.
    t.zoomTo(2.0, {400, 300});
    t.panBy({1e7, 1e7}); // down and to the right: the top left corner stays in sight
    expectNear(t.toView(QPointF(0, 0)), QPointF(800 - 32, 600 - 32), "after a long drag");
    t.panBy({-1e7, -1e7});
    expectNear(t.toView(QPointF(3072, 3072)), QPointF(32, 32), "after a long drag back");
}

TEST(ViewTransform, ResizingKeepsAFittedFrameFittedAndAZoomedViewCentred)
{
    ViewTransform t;
    t.setFrameSize({3072, 3072});
    t.setViewSize({600, 600});
    t.fit();
    t.setViewSize({1200, 900});
    EXPECT_DOUBLE_EQ(t.scale(), 900.0 / 3072);
    t.zoomTo(2.0, {100, 100});
    const QPointF centre = t.centre();
    t.setViewSize({500, 400});
    expectNear(t.centre(), centre, "centre after a resize");
    EXPECT_EQ(t.scale(), 2.0);
}

} // namespace
