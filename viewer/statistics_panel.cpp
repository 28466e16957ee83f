// The figures of the region drawn over the frame.
#include "viewer/statistics_panel.h"

#include <QFormLayout>
#include <QLabel>

#include <cmath>

#include "viewer/figure_label.h"

namespace {

// The label's object name is its figure's name.
void showFigure(QLabel* label, const QString& value)
{
    // Passes the label's own object name, which addFigure sets to the row's name, as the figure's
    // name.
    figure_label::show(label, label->objectName(), value);
}

} // namespace

StatisticsPanel::StatisticsPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("regionStatistics"));
    setAccessibleName(QStringLiteral("Region statistics"));
    auto* layout = new QFormLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The order of these calls is the order of the rows.
    m_region = addFigure(QStringLiteral("Region"));
    m_count = addFigure(QStringLiteral("Pixels"));
    m_mean = addFigure(QStringLiteral("Mean"));
    m_deviation = addFigure(QStringLiteral("Std dev"));
    m_min = addFigure(QStringLiteral("Min"));
    m_max = addFigure(QStringLiteral("Max"));
    m_snr = addFigure(QStringLiteral("SNR"));
    // Starting with no region gives every figure its placeholder text before the first paint.
    showStatistics(std::nullopt, {});
}

QLabel* StatisticsPanel::addFigure(const QString& name)
{
    auto* value = new QLabel(this);
    // The object name equals the row's name, which is how figure() and showFigure find what a
    // label stands for.
    value->setObjectName(name);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The static_cast holds only because the constructor installs a QFormLayout before any call to
    // addFigure.
    static_cast<QFormLayout*>(layout())->addRow(name + QLatin1Char(':'), value);
    return value;
}

void StatisticsPanel::showStatistics(const std::optional<kernels::PlaneRegion>& region,
                                     const kernels::RegionStatistics& s)
{
    if (!region) {
        showFigure(m_region, QStringLiteral("draw one with the Region tool"));
        // Every figure except the region shows a dash.
        for (QLabel* label : {m_count, m_mean, m_deviation, m_min, m_max, m_snr})
            showFigure(label, QStringLiteral("-"));
        return;
    }
    showFigure(m_region,
               QStringLiteral("%1, %2  %3 x %4")
                   .arg(region->x)
                   .arg(region->y)
                   .arg(region->width)
                   .arg(region->height));
    showFigure(m_count, QString::number(s.count));
    showFigure(m_mean, QString::number(s.mean, 'f', 2));
    showFigure(m_deviation, QString::number(s.standardDeviation, 'f', 2));
    showFigure(m_min, QString::number(s.min));
    showFigure(m_max, QString::number(s.max));
    // An infinite signal-to-noise ratio is shown in words; finite ratios are shown to two
    // decimals.
    showFigure(m_snr,
               std::isinf(s.signalToNoise) ? QStringLiteral("infinite (no noise)")
                                           : QString::number(s.signalToNoise, 'f', 2));
}

QString StatisticsPanel::figure(const QString& name) const
{
    // findChild matches by object name among all descendants; an unknown name gives an empty
    // string.
    const auto* label = findChild<QLabel*>(name);
    return label != nullptr ? label->text() : QString();
}
