// The profile of the line drawn over the frame.
#include "viewer/profile_plot.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

ProfilePlot::ProfilePlot(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("profilePlot"));
    setAccessibleName(QStringLiteral("Line profile"));
    setAccessibleDescription(QStringLiteral("No line drawn"));
    setMinimumSize(160, 80);
}

void ProfilePlot::setProfile(const LineProfile& profile)
{
    m_profile = profile;
    // An empty profile (no line, or a line wholly off the frame) has range 0..0, and paintEvent
    // shows only the hint.
    if (profile.values.empty()) {
        m_lowest = m_highest = 0;
        setAccessibleDescription(QStringLiteral("No line drawn"));
    } else {
        // The lowest and highest values are kept once here for the vertical scale and its two
        // labels, so painting does not search the samples again.
        const auto [lo, hi] = std::minmax_element(profile.values.begin(), profile.values.end());
        m_lowest = *lo;
        m_highest = *hi;
        setAccessibleDescription(QStringLiteral("%1 samples over %2 pixels, values %3 to %4")
                                     .arg(profile.values.size())
                                     .arg(profile.length, 0, 'f', 1)
                                     .arg(m_lowest)
                                     .arg(m_highest));
    }
    update();
}

void ProfilePlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    painter.setPen(palette().color(QPalette::Text));
    const QRect labels(4, height() - 16, width() - 8, 16);
    if (m_profile.values.empty()) {
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Draw a line with the Line tool"));
        return;
    }
    const QFontMetrics metrics(font());
    // Values are unsigned, so the highest value's label is at least as wide as the lowest's;
    // sizing the left margin by it fits both labels.
    const int margin = metrics.horizontalAdvance(QString::number(m_highest)) + 8;
    const QRectF plot = QRectF(rect()).adjusted(margin, 6, -6, -20);
    // The span is at least 1, so a flat profile does not divide by zero and is drawn along the
    // bottom axis.
    const double span = std::max(1, m_highest - m_lowest);
    const std::size_t n = m_profile.values.size();
    QPainterPath path;
    for (std::size_t k = 0; k < n; ++k) {
        // Samples are spaced by index across the whole width, the first at the left edge and the
        // last at the right. A single sample sits at the left edge.
        const double x = plot.left() + (n > 1 ? plot.width() * double(k) / double(n - 1) : 0.0);
        // The lowest value lies on the bottom edge and the highest on the top edge.
        const double y = plot.bottom() - (m_profile.values[k] - m_lowest) / span * plot.height();
        if (k == 0)
            path.moveTo(x, y);
        else
            path.lineTo(x, y);
    }
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawText(QRectF(0, plot.top() - 6, margin - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(m_highest));
    painter.drawText(QRectF(0, plot.bottom() - 10, margin - 4, 16),
                     Qt::AlignRight | Qt::AlignVCenter, QString::number(m_lowest));
    painter.drawText(labels, Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("%1 px").arg(m_profile.length, 0, 'f', 1));
    // Antialiasing is turned on only now, so the axes and text are drawn without it and only the
    // curve is smoothed.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(0, 150, 200), 1.5));
    painter.drawPath(path);
}
