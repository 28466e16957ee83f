// A figure against spatial frequency (or the STP against kerma), drawn with
// plain QPainter lines: axes with a few ticks, one line per curve, points
// where a curve is measured points, and a legend. The same drawing serves the
// window and the PDF report. GUI thread only.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

class QPainter;

struct PlotCurve {
    QString name;
    QColor colour;
    std::vector<double> x;
    std::vector<double> y;
    bool points = false; // markers only, no line
};

struct PlotContent {
    QString title;
    QString xLabel;
    QString yLabel;
    double xMax = 0; // 0: the largest x of the curves
    std::vector<PlotCurve> curves;
};

// Draws into `area` of the painter's device; text sizes follow the area's height.
void paintPlot(QPainter& painter, const QRectF& area, const PlotContent& content);

class CurvePlot : public QWidget {
    Q_OBJECT
public:
    explicit CurvePlot(QWidget* parent = nullptr);

    void setContent(PlotContent content);
    const PlotContent& content() const { return m_content; }

    QSize sizeHint() const override { return QSize(520, 300); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PlotContent m_content;
};
