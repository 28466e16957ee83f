// The figures of the region drawn over the frame: position and size, pixel
// count, mean, standard deviation, minimum, maximum and signal-to-noise
// ratio, each in a read-only label with an accessible name. GUI thread only.
#pragma once

#include <QWidget>

#include <optional>

#include "kernels/plane_region.h"
#include "kernels/region_statistics.h"

class QLabel;

class StatisticsPanel : public QWidget {
    Q_OBJECT
public:
    explicit StatisticsPanel(QWidget* parent = nullptr);

    // Nothing: no region drawn (the figures are cleared).
    void showStatistics(const std::optional<kernels::PlaneRegion>& region,
                        const kernels::RegionStatistics& statistics);

    // The text shown for a figure ("Mean", "Std dev", "Min", "Max", "SNR",
    // "Pixels", "Region"), for tests and the screen reader alike.
    QString figure(const QString& name) const;

private:
    QLabel* addFigure(const QString& name);
    QLabel* m_region;
    QLabel* m_count;
    QLabel* m_mean;
    QLabel* m_deviation;
    QLabel* m_min;
    QLabel* m_max;
    QLabel* m_snr;
};
