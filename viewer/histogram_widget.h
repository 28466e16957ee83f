// The histogram of the frame with the current window marked on it: counts
// on a logarithmic scale (a few hot or dead pixels stay visible beside the
// bulk), over the values the frame holds. GUI thread only.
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

    // The values shown from left to right edge: the frame's lowest and
    // highest values (a span of at least 16).
    int firstValue() const { return m_first; }
    int lastValue() const { return m_last; }

    QSize sizeHint() const override { return QSize(280, 120); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void describe();

    std::vector<uint64_t> m_cumulative; // m_cumulative[v] = pixels at or below v - 1
    int m_first = 0;
    int m_last = 65535;
    WindowLevel m_window;
};
