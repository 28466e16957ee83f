// Zoom and pan of the viewer.
#include "viewer/view_transform.h"

#include <algorithm>
#include <cmath>

namespace {

double clampScale(double scale)
{
    return std::clamp(scale, ViewTransform::kMinScale, ViewTransform::kMaxScale);
}

// How much of the frame stays in sight however far it is dragged, in view pixels.
constexpr double kKeptInView = 32;

int64_t toFixed(double value)
{
    return int64_t(std::llround(value * double(kernels::ViewSampling::kOne)));
}

} // namespace

void ViewTransform::setFrameSize(QSize size)
{
    if (size.isEmpty() || size == m_frame)
        return;
    m_frame = size;
    if (m_bFitted)
        fit();
    else
        keepCentreOnFrame();
}

void ViewTransform::setViewSize(QSize size)
{
    m_view = size.expandedTo(QSize(1, 1));
    if (m_bFitted)
        fit();
    else
        keepCentreOnFrame();
}

void ViewTransform::fit()
{
    m_scale = clampScale(std::min(double(m_view.width()) / m_frame.width(),
                                  double(m_view.height()) / m_frame.height()));
    m_centre = QPointF(m_frame.width() / 2.0, m_frame.height() / 2.0);
    m_bFitted = true;
}

void ViewTransform::setView(double scale, QPointF centre)
{
    m_scale = clampScale(scale);
    m_centre = centre;
    m_bFitted = false;
    keepCentreOnFrame();
}

void ViewTransform::zoomTo(double scale, QPointF anchor)
{
    const QPointF fixed = toFrame(anchor);
    m_scale = clampScale(scale);
    // Solve view point = anchor for the frame point under it.
    const QPointF half(m_view.width() / 2.0, m_view.height() / 2.0);
    m_centre = fixed - (anchor - half) / m_scale;
    m_bFitted = false;
    keepCentreOnFrame();
}

void ViewTransform::zoomBy(double factor, QPointF anchor)
{
    zoomTo(m_scale * factor, anchor);
}

void ViewTransform::panBy(QPointF delta)
{
    m_centre -= delta / m_scale;
    m_bFitted = false;
    keepCentreOnFrame();
}

QPointF ViewTransform::toFrame(QPointF viewPoint) const
{
    const QPointF half(m_view.width() / 2.0, m_view.height() / 2.0);
    return (viewPoint - half) / m_scale + m_centre;
}

QPointF ViewTransform::toView(QPointF framePoint) const
{
    const QPointF half(m_view.width() / 2.0, m_view.height() / 2.0);
    return (framePoint - m_centre) * m_scale + half;
}

kernels::ViewSampling ViewTransform::sampling() const
{
    const QPointF first = toFrame(QPointF(0.5, 0.5));
    const int64_t step = std::max<int64_t>(1, toFixed(1.0 / m_scale));
    return {toFixed(first.x()), toFixed(first.y()), step, step};
}

void ViewTransform::keepCentreOnFrame()
{
    // The frame may be dragged or zoomed towards any edge of the view, but
    // at least kKeptInView view pixels of it (or half the view, if smaller)
    // stay in sight.
    const auto limit = [this](double centre, int frameSide, int viewSide) {
        const double reach = (viewSide / 2.0 - std::min(kKeptInView, viewSide / 2.0)) / m_scale;
        return std::clamp(centre, -reach, frameSide + reach);
    };
    m_centre.setX(limit(m_centre.x(), m_frame.width(), m_view.width()));
    m_centre.setY(limit(m_centre.y(), m_frame.height(), m_view.height()));
}
