// The viewer's picture of the frame.
#include "viewer/frame_canvas.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace {

// Around the frame: dark grey, so that black frame pixels stay visible at its edge.
constexpr uint32_t kBackground = 0xff303030u;
// One wheel notch (or key press) zooms by a quarter.
constexpr double kZoomStep = 1.25;

} // namespace

FrameCanvas::FrameCanvas(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frameCanvas"));
    setAccessibleName(QStringLiteral("Frame picture"));
    setAccessibleDescription(
        QStringLiteral("The frame through the window. Wheel: zoom about the pointer. Left "
                       "button: pan, region or line, as the tool says. Middle button: pan. "
                       "Right button: drag the window."));
    // Mouse tracking delivers moves with no button held, so reportPointer follows the pointer even
    // when nothing is being dragged.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent); // every pixel comes from the picture
    setMinimumSize(64, 64);
    setCursor(Qt::CrossCursor);
}

void FrameCanvas::setFrameProvider(FrameProvider provider)
{
    // Calls frameChanged at once, so the new provider's frame size and picture take effect
    // immediately.
    m_provider = std::move(provider);
    frameChanged();
}

void FrameCanvas::frameChanged()
{
    const ViewedFrame f = frame();
    // An invalid frame leaves the transform's previous frame size in place.
    if (f.valid())
        m_transform.setFrameSize(QSize(f.width, f.height));
    m_bPictureStale = true;
    update();
}

ViewedFrame FrameCanvas::frame() const
{
    return m_provider ? m_provider() : ViewedFrame{};
}

void FrameCanvas::setWindowLevel(const WindowLevel& window)
{
    // An unchanged window neither marks the picture stale nor repaints.
    if (window == m_window)
        return;
    m_window = window;
    m_bPictureStale = true;
    update();
}

QPointF FrameCanvas::anchorAt(QPointF point) const
{
    // The centre of the screen pixel under the pointer: the frame point it
    // shows stays fixed, so the pixel under the pointer stays the same.
    const QPointF device = toDevice(point);
    // For example, a device position of 37.8, 12.1 gives the anchor 37.5, 12.5.
    return QPointF(std::floor(device.x()) + 0.5, std::floor(device.y()) + 0.5);
}

QPointF FrameCanvas::zoomAnchor() const
{
    const QPointF pointer = mapFromGlobal(QCursor::pos());
    // The pointer is the anchor only while it is over the widget. Otherwise the zoom keeps the
    // view's centre, in device pixels, fixed.
    if (underMouse() && rect().contains(pointer.toPoint()))
        return anchorAt(pointer);
    return QPointF(m_transform.viewSize().width() / 2.0, m_transform.viewSize().height() / 2.0);
}

void FrameCanvas::zoomIn()
{
    // Each view change syncs the view size first, so the anchor, the fit and the scale all work on
    // the current widget size.
    syncViewSize();
    m_transform.zoomBy(kZoomStep, zoomAnchor());
    afterViewChange();
}

void FrameCanvas::zoomOut()
{
    syncViewSize();
    m_transform.zoomBy(1 / kZoomStep, zoomAnchor());
    afterViewChange();
}

void FrameCanvas::fitToWindow()
{
    syncViewSize();
    m_transform.fit();
    afterViewChange();
}

void FrameCanvas::showActualSize()
{
    syncViewSize();
    m_transform.zoomTo(1.0, zoomAnchor());
    afterViewChange();
}

void FrameCanvas::setView(double scale, QPointF centre)
{
    syncViewSize();
    m_transform.setView(scale, centre);
    afterViewChange();
}

void FrameCanvas::setRegion(const std::optional<kernels::PlaneRegion>& region)
{
    m_region = region;
    update();
    // Emitted even when the region is unchanged.
    emit regionChanged();
}

void FrameCanvas::setLine(const std::optional<QLineF>& line)
{
    m_line = line;
    update();
    emit lineChanged();
}

std::optional<QPoint> FrameCanvas::pixelAt(QPointF point) const
{
    const QPointF device = toDevice(point);
    // Negative positions are rejected before the int64_t casts, which truncate toward zero.
    // Without this check, -0.5 would become 0 and name column 0.
    if (device.x() < 0 || device.y() < 0)
        return std::nullopt;
    // The kernel's own sampling, so the readout names the pixel that is drawn there.
    const kernels::ViewSampling s = m_transform.sampling();
    // Fixed point: origin plus device column times step, shifted down by kFractionBits. With
    // origin 0 and a step of half a pixel, device column 5 gives 5·2^(F−1) >> F = 2.
    const int64_t column =
        (s.originX + int64_t(device.x()) * s.stepX) >> kernels::ViewSampling::kFractionBits;
    const int64_t row =
        (s.originY + int64_t(device.y()) * s.stepY) >> kernels::ViewSampling::kFractionBits;
    const QSize frameSize = m_transform.frameSize();
    if (column < 0 || row < 0 || column >= frameSize.width() || row >= frameSize.height())
        return std::nullopt;
    return QPoint(int(column), int(row));
}

void FrameCanvas::syncViewSize()
{
    // Widget size times device pixel ratio, at least 1×1. For example, 300×200 at ratio 1.5 gives
    // 450×300. A change of size makes the picture stale.
    const QSize device = (QSizeF(size()) * ratio()).toSize().expandedTo(QSize(1, 1));
    if (device != m_transform.viewSize()) {
        m_transform.setViewSize(device);
        m_bPictureStale = true;
    }
}

void FrameCanvas::afterViewChange()
{
    m_bPictureStale = true;
    update();
    emit viewChanged();
}

void FrameCanvas::renderInto(uint32_t* pixels, std::size_t stride, QRect part) const
{
    const ViewedFrame f = frame();
    // With no valid frame, the part is filled row by row with the background, honouring the
    // stride.
    if (!f.valid()) {
        for (int y = 0; y < part.height(); ++y)
            std::fill_n(pixels + std::size_t(y) * stride, part.width(), kBackground);
        return;
    }
    // View pixel (x, y) of the part is view pixel (part.x + x, part.y + y).
    kernels::ViewSampling sampling = m_transform.sampling();
    // Advancing the origin by part.x steps makes the kernel start at that view pixel. For example,
    // part.x 100 adds 100·stepX.
    sampling.originX += part.x() * sampling.stepX;
    sampling.originY += part.y() * sampling.stepY;
    kernels::renderWindowed(f.pixels, f.width, f.height, sampling, m_window.greyWindow(),
                            kBackground, {pixels, stride, part.width(), part.height()});
}

void FrameCanvas::renderPicture()
{
    syncViewSize();
    const ViewedFrame f = frame();
    if (f.valid())
        m_transform.setFrameSize(QSize(f.width, f.height));
    const QSize device = m_transform.viewSize();
    // A new size allocates a new image and forces a redraw, whatever the stale flag said.
    if (m_picture.size() != device) {
        m_picture = QImage(device, QImage::Format_RGB32);
        m_bPictureStale = true;
    }
    // The ratio lets drawImage at (0, 0) cover the widget in logical units.
    m_picture.setDevicePixelRatio(ratio());
    // Renders only when stale, so repaints for overlays alone reuse the last picture.
    if (!m_bPictureStale || m_picture.isNull())
        return;
    m_bPictureStale = false;
    renderInto(reinterpret_cast<uint32_t*>(m_picture.bits()),
               std::size_t(m_picture.bytesPerLine()) / sizeof(uint32_t), m_picture.rect());
}

bool FrameCanvas::paintIntoDevice(QPainter& painter, const QRect& dirty)
{
    // On a raster window the painter's device is the window's backing store,
    // an image of 32-bit pixels: the picture is drawn straight into it, so a
    // redraw writes each screen pixel once instead of composing a picture and
    // copying it. Anything else (a pixmap for grab(), another format, a
    // rotated or fractional transform) takes the composed picture.
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine != nullptr ? engine->paintDevice() : nullptr;
    if (device == nullptr || device->devType() != QInternal::Image)
        return false;
    auto* image = static_cast<QImage*>(device);
    // renderInto writes 32-bit words, so only these two formats qualify. A shared image is
    // refused, because writing to it would change the other copies.
    if ((image->format() != QImage::Format_RGB32
         && image->format() != QImage::Format_ARGB32_Premultiplied)
        || !image->isDetached())
        return false;
    const QTransform t = painter.deviceTransform();
    const QPointF offset(t.dx(), t.dy());
    // Only a translation plus a scale equal to the widget's ratio, at a whole-pixel offset, lines
    // the device pixels up with the view pixels the kernel samples.
    if (t.type() > QTransform::TxScale || std::abs(t.m11() - ratio()) > 1e-9
        || std::abs(t.m22() - ratio()) > 1e-9 || offset != offset.toPoint())
        return false;
    syncViewSize();
    const QPoint origin = offset.toPoint();
    const QRect view(QPoint(0, 0), m_transform.viewSize());
    // The dirty rectangle in device pixels, moved to view coordinates and clipped to both the view
    // and the backing image.
    const QRect part = t.mapRect(QRectF(dirty)).toAlignedRect().translated(-origin) & view
        & image->rect().translated(-origin);
    // Nothing to draw still counts as handled, so the composed picture is not built.
    if (part.isEmpty())
        return true;
    // Written through constBits: bits() could detach the image the painter holds.
    const std::size_t stride = std::size_t(image->bytesPerLine()) / sizeof(uint32_t);
    auto* pixels = reinterpret_cast<uint32_t*>(const_cast<uchar*>(image->constBits()))
        + std::size_t(origin.y() + part.y()) * stride + std::size_t(origin.x() + part.x());
    renderInto(pixels, stride, part);
    return true;
}

void FrameCanvas::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (!paintIntoDevice(painter, event->rect())) {
        renderPicture();
        painter.drawImage(QPointF(0, 0), m_picture);
    }
    // Overlays are drawn after either path, on top of the frame.
    paintOverlays(painter);
}

void FrameCanvas::paintOverlays(QPainter& painter) const
{
    // Frame point to view device pixels, then divided by the ratio to get the painter's logical
    // units.
    const auto onWidget = [this](QPointF framePoint) {
        return m_transform.toView(framePoint) / ratio();
    };
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (m_region) {
        const kernels::PlaneRegion& r = *m_region;
        // From r.x to r.x + width, so the box runs along the outer edges of the region's pixels.
        const QRectF box(onWidget(QPointF(r.x, r.y)),
                         onWidget(QPointF(r.x + r.width, r.y + r.height)));
        painter.setPen(QPen(QColor(255, 200, 0), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box);
    }
    if (m_line) {
        painter.setPen(QPen(QColor(0, 220, 255), 1.5));
        const QLineF shown(onWidget(m_line->p1()), onWidget(m_line->p2()));
        painter.drawLine(shown);
        painter.setBrush(QColor(0, 220, 255));
        for (const QPointF& end : {shown.p1(), shown.p2()})
            painter.drawEllipse(end, 2.5, 2.5);
    }
}

void FrameCanvas::resizeEvent(QResizeEvent*)
{
    // syncViewSize marks the picture stale when the device size changed.
    syncViewSize();
    emit viewChanged();
}

void FrameCanvas::mousePressEvent(QMouseEvent* event)
{
    // A press during a drag is ignored, so a second button cannot restart or switch the drag.
    if (m_drag != Drag::None)
        return;
    m_dragStart = m_dragLast = event->position();
    const QPointF framePoint = m_transform.toFrame(toDevice(event->position()));
    if (event->button() == Qt::RightButton) {
        m_drag = Drag::Window;
        m_dragWindow = m_window;
    } else if (event->button() == Qt::MiddleButton
               || (event->button() == Qt::LeftButton && m_tool == CanvasTool::Pan)) {
        m_drag = Drag::Pan;
        setCursor(Qt::ClosedHandCursor);
    } else if (event->button() == Qt::LeftButton && m_tool == CanvasTool::Region) {
        m_drag = Drag::Region;
        // The region anchors on the pixel's corner (a whole number) and the line on the pixel's
        // centre, matching extendRegion and extendLine.
        m_anchorPixel = QPointF(std::floor(framePoint.x()), std::floor(framePoint.y()));
        extendRegion(event->position());
    } else if (event->button() == Qt::LeftButton && m_tool == CanvasTool::Line) {
        m_drag = Drag::Line;
        m_anchorPixel = QPointF(std::floor(framePoint.x()) + 0.5, std::floor(framePoint.y()) + 0.5);
        extendLine(event->position());
    } else {
        return;
    }
    event->accept();
}

void FrameCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    switch (m_drag) {
    case Drag::Pan:
        // Pan moves by the step since the last event, while the window is recomputed from the
        // total drag from the press against the window at the press.
        m_transform.panBy(toDevice(at - m_dragLast));
        afterViewChange();
        break;
    case Drag::Window: {
        const QPointF moved = at - m_dragStart;
        const WindowLevel window = WindowLevel::dragged(m_dragWindow, int(std::lround(moved.x())),
                                                        int(std::lround(moved.y())));
        if (window != m_window) {
            setWindowLevel(window);
            emit windowDragged(window);
        }
        break;
    }
    case Drag::Region:
        extendRegion(at);
        break;
    case Drag::Line:
        extendLine(at);
        break;
    case Drag::None:
        break;
    }
    m_dragLast = at;
    reportPointer(at);
}

void FrameCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_drag == Drag::None)
        return;
    // Right ends only a window drag, middle ends only a pan, and any other button ends any drag
    // except a window drag. The release position is applied as a last move.
    const bool ends = event->button() == Qt::RightButton ? m_drag == Drag::Window
        : event->button() == Qt::MiddleButton            ? m_drag == Drag::Pan
                                                         : m_drag != Drag::Window;
    if (!ends)
        return;
    mouseMoveEvent(event);
    m_drag = Drag::None;
    setCursor(Qt::CrossCursor);
}

void FrameCanvas::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    // Vertical wheel first, horizontal otherwise. A delta of 240 zooms by 1.25² = 1.5625, and 60
    // by about 1.118.
    const int notches = delta.y() != 0 ? delta.y() : delta.x();
    if (notches == 0)
        return;
    syncViewSize();
    // 120 is one notch; touch pads send fractions of it.
    m_transform.zoomBy(std::pow(kZoomStep, notches / 120.0), anchorAt(event->position()));
    afterViewChange();
    reportPointer(event->position());
    event->accept();
}

void FrameCanvas::leaveEvent(QEvent*)
{
    // Leaving the widget reports that no pixel is under the pointer.
    emit pointerMoved(false, QPoint(), 0);
}

void FrameCanvas::reportPointer(QPointF point)
{
    const ViewedFrame f = frame();
    const std::optional<QPoint> pixel = pixelAt(point);
    // Checked against the provider's current frame as well, because pixelAt tests only the
    // transform's frame size.
    if (!pixel || !f.valid() || pixel->x() >= f.width || pixel->y() >= f.height) {
        emit pointerMoved(false, QPoint(), 0);
        return;
    }
    emit pointerMoved(true, *pixel, f.at(pixel->x(), pixel->y()));
}

void FrameCanvas::extendRegion(QPointF point)
{
    const QPointF end = m_transform.toFrame(toDevice(point));
    // For example, with the anchor at column 10 and the pointer at 3.6, x0 is 3 and x1 is 10,
    // giving a width of 8.
    const double x0 = std::min(m_anchorPixel.x(), std::floor(end.x()));
    const double y0 = std::min(m_anchorPixel.y(), std::floor(end.y()));
    const double x1 = std::max(m_anchorPixel.x(), std::floor(end.x()));
    const double y1 = std::max(m_anchorPixel.y(), std::floor(end.y()));
    const QSize frameSize = m_transform.frameSize();
    // Clamped to −1…size before the int cast, so far-off points cannot overflow.
    const auto limit = [](double v, int size) { return int(std::clamp(v, -1.0, double(size))); };
    const kernels::PlaneRegion drawn{
        limit(x0, frameSize.width()), limit(y0, frameSize.height()),
        limit(x1, frameSize.width()) - limit(x0, frameSize.width()) + 1,
        limit(y1, frameSize.height()) - limit(y0, frameSize.height()) + 1};
    const kernels::PlaneRegion inside = drawn.clippedTo(frameSize.width(), frameSize.height());
    // A drag entirely outside the frame clips to no pixels and clears the region.
    setRegion(inside.pixels() > 0 ? std::optional(inside) : std::nullopt);
}

void FrameCanvas::extendLine(QPointF point)
{
    const QPointF end = m_transform.toFrame(toDevice(point));
    // Both ends at pixel centres, so the profile runs from pixel to pixel.
    setLine(QLineF(m_anchorPixel, QPointF(std::floor(end.x()) + 0.5, std::floor(end.y()) + 0.5)));
}
