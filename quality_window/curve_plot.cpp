/*
 * Draws a line plot with QPainter. paintPlot takes the axis ranges from the content. It lays out
 * the frame, grid, tick labels, axis titles and legend in proportion to the area's height, then
 * draws each curve clipped to the frame. CurvePlot keeps one PlotContent and repaints its whole
 * rectangle through paintPlot after each setContent.
 */
#include "quality_window/curve_plot.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// A round step that gives about five ticks over 0..top.
double tickStep(double top)
{
    // For a top of 10.5: raw is 2.1 and decade is 1. Factors 1 and 2 are too small, so the step is
    // 5. The 10 × decade fallback covers raw just above 5 × decade.
    const double raw = top / 5;
    const double decade = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0})
        if (raw <= factor * decade)
            return factor * decade;
    return 10 * decade;
}

QString tickText(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

void paintPlot(QPainter& painter, const QRectF& area, const PlotContent& content)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(area, Qt::white);
    QFont font = painter.font();
    // Text follows the area's height: a 300 pixel area gives 13 pixel text, and text is never
    // below 8.
    font.setPixelSize(std::max(8, int(area.height() / 22)));
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const double line = metrics.height();

    // With xMax above 0 the x range is fixed, and only points inside it raise yTop. With 0, both
    // ranges come from every point of every curve.
    double xTop = content.xMax;
    double yTop = 0;
    for (const PlotCurve& curve : content.curves) {
        for (double x : curve.x)
            if (content.xMax <= 0)
                xTop = std::max(xTop, x);
        for (std::size_t i = 0; i < curve.y.size() && i < curve.x.size(); ++i)
            if (curve.x[i] <= xTop || content.xMax <= 0)
                yTop = std::max(yTop, curve.y[i]);
    }
    // An empty or all-zero plot still gets a range of 1, so the divisions in toPoint stay defined.
    // The negated test also catches NaN.
    if (!(xTop > 0))
        xTop = 1;
    if (!(yTop > 0))
        yTop = 1;
    // Adds 5% headroom and rounds up to a whole tick: a maximum of 10 becomes 15, with ticks every
    // 5.
    const double yStep = tickStep(yTop * 1.05);
    yTop = std::ceil(yTop * 1.05 / yStep) * yStep;
    const double xStep = tickStep(xTop);

    // The left margin fits the y label at yTop, the widest tick label, plus room for the rotated y
    // axis title.
    const QRectF plot(area.left() + metrics.horizontalAdvance(tickText(yTop)) + line * 1.6,
                      area.top() + line * 1.5, 0, 0);
    QRectF frame(plot.topLeft(), QPointF(area.right() - line, area.bottom() - line * 2.6));
    // An area this small gets only the white fill. restore hands the painter back to the caller in
    // its earlier state.
    if (frame.width() < 10 || frame.height() < 10) {
        painter.restore();
        return;
    }
    // Maps data to pixels with y clamped to 0..yTop, so negative values lie on the frame's bottom
    // edge.
    const auto toPoint = [&](double x, double y) {
        return QPointF(frame.left() + frame.width() * x / xTop,
                       frame.bottom() - frame.height() * std::clamp(y, 0.0, yTop) / yTop);
    };

    painter.setPen(Qt::black);
    painter.drawText(QRectF(area.left(), area.top(), area.width(), line * 1.4), Qt::AlignCenter,
                     content.title);
    painter.setPen(QColor(220, 220, 220));
    // The half-step and hundredth-step tolerances keep the last line at yTop or xTop despite
    // rounding in the repeated addition.
    for (double y = yStep; y <= yTop + yStep / 2; y += yStep)
        painter.drawLine(toPoint(0, y), toPoint(xTop, y));
    for (double x = xStep; x <= xTop + xStep / 100; x += xStep)
        painter.drawLine(toPoint(x, 0), toPoint(x, yTop));
    painter.setPen(Qt::black);
    painter.drawRect(frame);
    for (double y = 0; y <= yTop + yStep / 2; y += yStep)
        painter.drawText(QRectF(area.left(), toPoint(0, y).y() - line / 2,
                                frame.left() - area.left() - line * 0.3, line),
                         Qt::AlignRight | Qt::AlignVCenter, tickText(y));
    for (double x = 0; x <= xTop + xStep / 100; x += xStep)
        painter.drawText(
            QRectF(toPoint(x, 0).x() - line * 2, frame.bottom() + line * 0.1, line * 4, line),
            Qt::AlignCenter, tickText(x));
    painter.drawText(QRectF(frame.left(), frame.bottom() + line * 1.2, frame.width(), line),
                     Qt::AlignCenter, content.xLabel);
    painter.save();
    painter.translate(area.left() + line * 0.1, frame.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-frame.height() / 2, 0, frame.height(), line), Qt::AlignCenter,
                     content.yLabel);
    painter.restore();

    // Clipping a few pixels beyond the frame keeps markers on its edges whole, while points past
    // the x range stay hidden.
    painter.setClipRect(frame.adjusted(-3, -3, 3, 3));
    double legendY = frame.top() + line * 0.3;
    for (const PlotCurve& curve : content.curves) {
        // Pen width grows with the area: an area 500 pixels high gives a width of 2.
        QPen pen(curve.colour, std::max(1.0, area.height() / 250));
        painter.setPen(pen);
        if (curve.points) {
            painter.setBrush(curve.colour);
            for (std::size_t i = 0; i < curve.x.size() && i < curve.y.size(); ++i)
                painter.drawEllipse(toPoint(curve.x[i], curve.y[i]), line / 5, line / 5);
            painter.setBrush(Qt::NoBrush);
        } else {
            QPainterPath path;
            for (std::size_t i = 0; i < curve.x.size() && i < curve.y.size(); ++i) {
                // A line stops at its first x beyond the range. Markers are not cut off here and
                // depend on the clip instead.
                if (curve.x[i] > xTop)
                    break;
                if (i == 0)
                    path.moveTo(toPoint(curve.x[i], curve.y[i]));
                else
                    path.lineTo(toPoint(curve.x[i], curve.y[i]));
            }
            painter.drawPath(path);
        }
        // Legend entries stack down from the frame's top right, one text line per curve. Each
        // entry is a short stroke in the curve's pen followed by its name in black.
        const double legendX = frame.right() - metrics.horizontalAdvance(curve.name) - line * 2;
        painter.drawLine(QPointF(legendX, legendY + line / 2),
                         QPointF(legendX + line * 1.2, legendY + line / 2));
        painter.setPen(Qt::black);
        painter.drawText(QPointF(legendX + line * 1.5, legendY + metrics.ascent()), curve.name);
        legendY += line;
    }
    painter.restore();
}

CurvePlot::CurvePlot(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(320, 200);
}

// update only schedules a repaint, so the new content appears at the next paint event.
void CurvePlot::setContent(PlotContent content)
{
    m_content = std::move(content);
    update();
}

void CurvePlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintPlot(painter, QRectF(rect()), m_content);
}
