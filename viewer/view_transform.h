// Zoom and pan of the viewer: which part of the frame the view shows, at
// which scale. Positions on the view are in device pixels from its top left
// corner (a pixel's centre at +0.5), positions on the frame in frame pixels
// (pixel (x, y) covers [x, x + 1) x [y, y + 1)). One scale serves both axes,
// so the picture always keeps the frame's true aspect ratio.
//
//   view point = (frame point - centre) x scale + view size / 2
#pragma once

#include <QPointF>
#include <QSize>

#include "kernels/windowed_view.h"

class ViewTransform {
public:
    // From 1/64 (a whole frame in 48 pixels) to 64 view pixels a frame pixel.
    static constexpr double kMinScale = 1.0 / 64;
    static constexpr double kMaxScale = 64.0;

    void setFrameSize(QSize size);
    // The view was resized: a fitted frame is fitted again; otherwise the
    // frame point at the centre stays at the centre.
    void setViewSize(QSize size);
    QSize frameSize() const { return m_frame; }
    QSize viewSize() const { return m_view; }

    // The whole frame, as large as the view allows, centred.
    void fit();
    // True while the view shows the fitted frame (until a zoom or pan).
    bool fitted() const { return m_bFitted; }
    double scale() const { return m_scale; }
    QPointF centre() const { return m_centre; }
    // Scale and centre as given (kept in range; not fitted).
    void setView(double scale, QPointF centre);

    // Zooms to `scale` (or by `factor`) keeping the frame point under
    // `anchor` (a view point) where it is.
    void zoomTo(double scale, QPointF anchor);
    void zoomBy(double factor, QPointF anchor);
    // Moves the picture by `delta` view pixels (a drag). Neither a drag nor
    // a zoom takes the frame wholly out of view: some 32 view pixels of it
    // stay in sight.
    void panBy(QPointF delta);

    QPointF toFrame(QPointF viewPoint) const;
    QPointF toView(QPointF framePoint) const;

    // The kernel's sampling of the view's pixels: view pixel j shows the
    // frame pixel under its centre, j + 0.5.
    kernels::ViewSampling sampling() const;

private:
    void keepCentreOnFrame();

    QSize m_frame{1, 1};
    QSize m_view{1, 1};
    double m_scale = 1.0;
    QPointF m_centre{0.5, 0.5};
    bool m_bFitted = true;
};
