// The histogram of the frame with the window marked.
#include "viewer/histogram_widget.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "kernels/histogram.h"

// The minimum size is set before describe(), so the widget has an accessible description from
// construction, before any counts or window arrive.
HistogramWidget::HistogramWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("histogram"));
    setAccessibleName(QStringLiteral("Histogram"));
    setMinimumSize(160, 80);
    describe();
}

void HistogramWidget::setCounts(const std::vector<uint32_t>& counts)
{
    // The cumulative table is one entry longer than counts, so the pixels with values from..to-1
    // are m_cumulative[to] - m_cumulative[from]. Empty counts leave it empty, and paintEvent then
    // draws no bars.
    m_cumulative.assign(counts.empty() ? 0 : counts.size() + 1, 0);
    for (std::size_t v = 0; v < counts.size(); ++v)
        m_cumulative[v + 1] = m_cumulative[v] + counts[v];
    // Bulk points are taken only from a full-size histogram holding at least one pixel; otherwise
    // the bulk is the whole 0..65535 range.
    const bool any = counts.size() == kernels::kHistogramBins && m_cumulative.back() > 0;
    m_bulkFirst = any ? kernels::percentileValue(counts.data(), 500) : 0;
    m_bulkLast = any ? kernels::percentileValue(counts.data(), 999500) : 65535;
    updateRange();
}

void HistogramWidget::setWindowLevel(const WindowLevel& window)
{
    m_window = window;
    updateRange();
}

void HistogramWidget::updateRange()
{
    // The range takes in both the bulk and the whole window, so a window reaching past the data
    // stays in sight. Example: bulk 1000..3000 and window 500..2500 give 500..3000, a margin of
    // 125, and so 375..3125.
    int first = std::min(m_bulkFirst, m_window.lowest());
    int last = std::max(m_bulkLast, m_window.highest());
    const int margin = (last - first) / 20;
    first = std::max(0, first - margin);
    last = std::min(65535, last + margin);
    // At least 16 values wide, so one value does not fill the whole width.
    if (last - first < 16) {
        // Near the top the 16-value span is shifted down to end at 65535. Example: first 65530
        // becomes 65519 and last becomes 65535.
        first = std::max(0, std::min(first, 65535 - 16));
        last = first + 16;
    }
    m_first = first;
    m_last = last;
    // describe runs here so the accessible text carries the new range as well as the new window.
    describe();
    update();
}

void HistogramWidget::describe()
{
    setAccessibleDescription(QStringLiteral("Values %1 to %2; window from %3 to %4")
                                 .arg(m_first)
                                 .arg(m_last)
                                 .arg(m_window.lowest())
                                 .arg(m_window.highest()));
}

void HistogramWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = rect().adjusted(2, 2, -2, -28); // then the grey ramp, then the labels
    painter.fillRect(rect(), palette().base());
    const int columns = std::max(1, area.width());
    const double span = double(m_last - m_first + 1);
    // Maps a value to x: value m_first falls at area.left() and m_last + 1 at area.left() +
    // columns.
    const auto xOf = [&](double value) { return area.left() + (value - m_first) / span * columns; };

    // The window: shaded, black at its left edge to white at its right.
    const double left =
        std::clamp(xOf(m_window.lowest()), double(area.left()), double(area.right()));
    // The right edge uses highest + 1 so the window covers the whole width of its last value. It
    // may reach right() + 1, one past the last column.
    const double right =
        std::clamp(xOf(m_window.highest() + 1.0), double(area.left()), double(area.right() + 1));
    // The gradient runs between the unclamped ends, so the visible part of the ramp keeps its true
    // shade even when the window reaches past the range.
    QLinearGradient ramp(xOf(m_window.lowest()), 0, xOf(m_window.highest() + 1.0), 0);
    ramp.setColorAt(0, m_window.invert ? QColor(250, 250, 250) : QColor(40, 40, 40));
    ramp.setColorAt(1, m_window.invert ? QColor(40, 40, 40) : QColor(250, 250, 250));
    painter.fillRect(QRectF(left, area.bottom() + 3, std::max(1.0, right - left), 8), ramp);
    painter.fillRect(QRectF(left, area.top(), std::max(1.0, right - left), area.height()),
                     QColor(255, 200, 0, 60));

    // Bars are drawn only when setCounts received a full-size histogram.
    if (m_cumulative.size() == kernels::kHistogramBins + 1) {
        // Each column sums the values it covers; heights on log(1 + count).
        std::vector<double> heights(std::size_t(columns), 0.0);
        // Starting at 1.0 keeps the scaling division off zero when every column is empty.
        double highest = 1.0;
        for (int c = 0; c < columns; ++c) {
            // Products are kept in 64 bits. max(to, from + 1) makes each column read at least one
            // value, so when columns outnumber values, one value fills several adjacent columns.
            const auto from = std::size_t(m_first + int64_t(c) * (m_last - m_first + 1) / columns);
            const auto to =
                std::size_t(m_first + int64_t(c + 1) * (m_last - m_first + 1) / columns);
            const double count = double(m_cumulative[std::max(to, from + 1)] - m_cumulative[from]);
            heights[std::size_t(c)] = std::log1p(count);
            highest = std::max(highest, heights[std::size_t(c)]);
        }
        painter.setPen(QColor(60, 100, 150));
        for (int c = 0; c < columns; ++c) {
            // Heights are scaled so the tallest column reaches the full area height.
            const int h = int(std::lround(heights[std::size_t(c)] / highest * area.height()));
            if (h > 0)
                painter.drawLine(area.left() + c, area.bottom(), area.left() + c,
                                 area.bottom() - h + 1);
        }
    }
    painter.setPen(QPen(QColor(230, 150, 0), 1));
    // The window's edges are drawn after the bars, so they stay visible over them.
    painter.drawLine(QPointF(left, area.top()), QPointF(left, area.bottom()));
    painter.drawLine(QPointF(right, area.top()), QPointF(right, area.bottom()));
    painter.setPen(palette().color(QPalette::Text));
    const QRect labels(2, height() - 16, width() - 4, 16);
    painter.drawText(labels, Qt::AlignLeft | Qt::AlignVCenter, QString::number(m_first));
    painter.drawText(labels, Qt::AlignRight | Qt::AlignVCenter, QString::number(m_last));
}
