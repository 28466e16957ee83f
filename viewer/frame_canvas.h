// The viewer's picture of the frame: fitted, zoomed about the pointer and
// panned, drawn through the window/level by the windowed-view kernel at the
// screen's own resolution, with the region and the line drawn over it.
//
// Mouse: the wheel zooms about the pointer; the left button pans, draws a
// region or draws a line, as the tool says; the middle button always pans;
// the right button drags the window/level. GUI thread only.
#pragma once

#include <QImage>
#include <QLineF>
#include <QPointF>
#include <QWidget>

#include <optional>

#include "kernels/plane_region.h"
#include "viewer/view_transform.h"
#include "viewer/viewed_frame.h"
#include "viewer/window_level.h"

enum class CanvasTool { Pan, Region, Line };

class FrameCanvas : public QWidget {
    Q_OBJECT
public:
    explicit FrameCanvas(QWidget* parent = nullptr);

    void setFrameProvider(FrameProvider provider);
    // The frame's pixels changed: drawn again at the next paint.
    void frameChanged();
    ViewedFrame frame() const;

    void setWindowLevel(const WindowLevel& window);
    const WindowLevel& windowLevel() const { return m_window; }

    void setTool(CanvasTool tool) { m_tool = tool; }
    CanvasTool tool() const { return m_tool; }

    // Zoom steps go about the pointer while it is over the canvas, else about the centre.
    void zoomIn();
    void zoomOut();
    void fitToWindow();
    void showActualSize(); // 1:1, one frame pixel a screen pixel
    void setView(double scale, QPointF centre);
    const ViewTransform& transform() const { return m_transform; }

    // The region and the line, in frame pixels; none until drawn.
    const std::optional<kernels::PlaneRegion>& region() const { return m_region; }
    const std::optional<QLineF>& line() const { return m_line; }
    void setRegion(const std::optional<kernels::PlaneRegion>& region);
    void setLine(const std::optional<QLineF>& line);

    // The frame pixel that the view pixel under `point` (widget coordinates)
    // shows, exactly as drawn; nothing off the frame.
    std::optional<QPoint> pixelAt(QPointF point) const;

    // The picture composed off screen, without the overlays: what grab()
    // and painting on anything but a raster window show. renderPicture
    // brings it up to date.
    const QImage& picture() const { return m_picture; }
    void renderPicture();

signals:
    // The pointer is over frame pixel `pixel` holding `value`, or (inside
    // false) over no frame pixel.
    void pointerMoved(bool inside, QPoint pixel, int value);
    void windowDragged(const WindowLevel& window);
    void regionChanged();
    void lineChanged();
    void viewChanged(); // zoom or position

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    enum class Drag { None, Pan, Region, Line, Window };

    double ratio() const { return devicePixelRatioF(); }
    QPointF toDevice(QPointF point) const { return point * ratio(); }
    QPointF anchorAt(QPointF point) const;
    QPointF zoomAnchor() const;
    void syncViewSize();
    void afterViewChange();
    void reportPointer(QPointF point);
    void extendRegion(QPointF point);
    void extendLine(QPointF point);
    void paintOverlays(QPainter& painter) const;
    // Draws the view pixels of `part` into `pixels` (`stride` pixels a row).
    void renderInto(uint32_t* pixels, std::size_t stride, QRect part) const;
    bool paintIntoDevice(QPainter& painter, const QRect& dirty);

    FrameProvider m_provider;
    ViewTransform m_transform;
    WindowLevel m_window;
    CanvasTool m_tool = CanvasTool::Pan;
    QImage m_picture;
    bool m_bPictureStale = true;

    Drag m_drag = Drag::None;
    QPointF m_dragStart;      // widget coordinates
    QPointF m_dragLast;       // widget coordinates
    QPointF m_anchorPixel;    // frame point where a region or line began
    WindowLevel m_dragWindow; // the window when a right-button drag began
    std::optional<kernels::PlaneRegion> m_region;
    std::optional<QLineF> m_line;
};
