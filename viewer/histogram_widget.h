// The histogram of the frame with the current window marked on it: counts
// on a logarithmic scale (a few hot or dead pixels stay visible beside the
// bulk), over the values from the frame's 0.05 % to its 99.95 % point and
// the whole window, with a margin, so that a handful of saturated pixels
// does not squeeze the bulk into one column. GUI thread only.
#pragma once

#include <QWidget>

#include <cstdint>
#include <vector>

#include "viewer/window_level.h"

class HistogramWidget : public QWidget {
    Q_OBJECT
public:
    explicit HistogramWidget(QWidget* parent = nullptr);

    // `counts` has kernels::kHistogramBins entries (empty: no frame).
    void setCounts(const std::vector<uint32_t>& counts);
    void setWindowLevel(const WindowLevel& window);

    // The values shown at the left and right edges (a span of at least 16).
    int firstValue() const { return m_first; }
    int lastValue() const { return m_last; }

    QSize sizeHint() const override { return QSize(280, 120); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateRange();
    void describe();

    std::vector<uint64_t> m_cumulative; // m_cumulative[v] = pixels at or below v - 1
    int m_bulkFirst = 0;                // the 0.05 % point
    int m_bulkLast = 65535;             // the 99.95 % point
    int m_first = 0;
    int m_last = 65535;
    WindowLevel m_window;
};
