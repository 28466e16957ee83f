/*
 * Turns computed figures into what the window and the report draw: a PlotContent for each of the
 * four figures, and the lines of the summary text. plotOf starts every plot on a spatial-frequency
 * axis up to iq::kNyquistPerMm, then fills in the title, labels and curves of the chosen figure;
 * only the STP is plotted against kerma. summaryLines samples the curves at 0.5, 1, 2 and 3
 * cycles/mm through iq::valueAt and adds the STP fit, lag, defects and problems. Both only read
 * the figures, and a figure left empty adds no curve or line.
 */
#include "quality_window/quality_plots.h"

#include "image_quality/measurement_setup.h"

namespace quality {

namespace iq = image_quality;

namespace {

// Every rows curve, and the STP's measured points, take this colour; columns curves and the STP
// fit take kColumns, so an orientation has the same colour in each plot.
const QColor kRows(0, 90, 180);
const QColor kColumns(200, 80, 0);

// Copies the curve's frequency grid as x and its values as y; the trailing flag is false here and
// for the STP fit, and true only for the STP's flat-frame points.
PlotCurve curveOf(const QString& name, const QColor& colour, const iq::FrequencyCurve& curve)
{
    return {name, colour, curve.frequencyPerMm, curve.value, false};
}

// Prints the value with `places` decimals, or "-" when valueAt gives none, so each summary line
// keeps its four fields.
QString at(const iq::FrequencyCurve& curve, double frequency, int places)
{
    const std::optional<double> value = iq::valueAt(curve, frequency);
    return value ? QString::number(*value, 'f', places) : QStringLiteral("-");
}

// With places 3 this gives, for example, "DQE rows: 0.612 / 0.540 / - / -" when the curve has no
// value at 2 and 3 cycles/mm.
QString curveLine(const QString& name, const iq::FrequencyCurve& curve, int places)
{
    QStringList values;
    for (double frequency : {0.5, 1.0, 2.0, 3.0})
        values << at(curve, frequency, places);
    return name + QStringLiteral(": ") + values.join(QStringLiteral(" / "));
}

// Exponent form with three digits after the point, for the NNPS in mm²: 0.000123 prints as
// 1.230e-04.
QString scientific(const iq::FrequencyCurve& curve, double frequency)
{
    const std::optional<double> value = iq::valueAt(curve, frequency);
    return value ? QString::number(*value, 'e', 3) : QStringLiteral("-");
}

} // namespace

// A value outside the four cases falls through the switch to an empty string.
QString figureName(Figure figure)
{
    switch (figure) {
    case Figure::Stp:
        return QStringLiteral("STP");
    case Figure::Mtf:
        return QStringLiteral("MTF");
    case Figure::Nnps:
        return QStringLiteral("NNPS");
    case Figure::Dqe:
        return QStringLiteral("DQE");
    }
    return {};
}

PlotContent plotOf(const QualityFigures& figures, Figure figure)
{
    PlotContent content;
    content.xLabel = QStringLiteral("Spatial frequency (cycles/mm)");
    content.xMax = iq::kNyquistPerMm;
    // Only the STP case replaces the frequency axis: its x is detector kerma, and xMax is set to 0
    // in place of the Nyquist limit.
    switch (figure) {
    case Figure::Stp:
        content.title = QStringLiteral("Signal transfer property");
        content.xLabel = QStringLiteral("Detector air kerma (\u00b5Gy)");
        content.yLabel = QStringLiteral("Mean value (ADU)");
        content.xMax = 0;
        if (figures.stp) {
            PlotCurve points{QStringLiteral("Flat frames"), kRows, {}, {}, true};
            // top becomes the largest kerma among the points, so the fit line runs from 0 to the
            // highest flat; with gain 1000 ADU/µGy, offset 100 ADU and flats up to 8 µGy it joins
            // (0, 100) and (8, 8100).
            double top = 0;
            for (const iq::StpPoint& point : figures.stp->points) {
                points.x.push_back(point.kermaUGy);
                points.y.push_back(point.meanAdu);
                top = std::max(top, point.kermaUGy);
            }
            content.curves.push_back(points);
            content.curves.push_back({QStringLiteral("Fit"),
                                      kColumns,
                                      {0.0, top},
                                      {figures.stp->offsetAdu,
                                       figures.stp->offsetAdu + figures.stp->gainAduPerUGy * top},
                                      false});
        }
        break;
    case Figure::Mtf:
        content.title = QStringLiteral("Presampling MTF");
        content.yLabel = QStringLiteral("MTF");
        if (figures.mtfRows)
            content.curves.push_back(curveOf(QStringLiteral("Rows"), kRows, figures.mtfRows->mtf));
        if (figures.mtfColumns)
            content.curves.push_back(
                curveOf(QStringLiteral("Columns"), kColumns, figures.mtfColumns->mtf));
        break;
    case Figure::Nnps:
        // The kerma goes in with QString's default number form, so 2.5 reads "NNPS at 2.5 µGy".
        content.title = QStringLiteral("NNPS at %1 \u00b5Gy").arg(figures.noiseKermaUGy);
        content.yLabel = QStringLiteral("NNPS (mm\u00b2)");
        if (figures.nnps)
            content.curves.push_back(curveOf(QStringLiteral("Axes"), kRows, figures.nnps->nnps));
        break;
    case Figure::Dqe:
        content.title = QStringLiteral("DQE at %1 \u00b5Gy").arg(figures.noiseKermaUGy);
        content.yLabel = QStringLiteral("DQE");
        if (figures.dqeRows)
            content.curves.push_back(curveOf(QStringLiteral("Rows"), kRows, *figures.dqeRows));
        if (figures.dqeColumns)
            content.curves.push_back(
                curveOf(QStringLiteral("Columns"), kColumns, *figures.dqeColumns));
        break;
    }
    return content;
}

QStringList summaryLines(const QualityFigures& figures)
{
    QStringList lines;
    if (figures.stp)
        lines << QStringLiteral("STP: %1 ADU per \u00b5Gy, offset %2 ADU, R\u00b2 %3 (%4 flats)")
                     .arg(figures.stp->gainAduPerUGy, 0, 'f', 1)
                     .arg(figures.stp->offsetAdu, 0, 'f', 1)
                     .arg(figures.stp->rSquared, 0, 'f', 5)
                     .arg(figures.stp->points.size());
    // This header line is added even when no curve follows it.
    lines << QStringLiteral("At 0.5 / 1 / 2 / 3 cycles/mm:");
    if (figures.mtfRows)
        lines << curveLine(QStringLiteral("MTF rows"), figures.mtfRows->mtf, 3)
                + QStringLiteral(" (edge at %1\u00b0)")
                      .arg(figures.mtfRows->angleDegrees, 0, 'f', 2);
    if (figures.mtfColumns)
        lines << curveLine(QStringLiteral("MTF columns"), figures.mtfColumns->mtf, 3)
                + QStringLiteral(" (edge at %1\u00b0)")
                      .arg(figures.mtfColumns->angleDegrees, 0, 'f', 2);
    if (figures.nnps) {
        QStringList values;
        for (double frequency : {0.5, 1.0, 2.0, 3.0})
            values << scientific(figures.nnps->nnps, frequency);
        lines << QStringLiteral("NNPS (mm\u00b2): ") + values.join(QStringLiteral(" / "))
                + QStringLiteral(" (%1 regions)").arg(figures.nnps->regions);
    }
    if (figures.dqeRows)
        lines << curveLine(QStringLiteral("DQE rows"), *figures.dqeRows, 3);
    if (figures.dqeColumns)
        lines << curveLine(QStringLiteral("DQE columns"), *figures.dqeColumns, 3);
    // The fraction (0 to 1) is shown in per cent: 0.0123 prints as "1.23 %".
    if (figures.lagFraction)
        lines << QStringLiteral("Lag: %1 % of the previous frame's signal")
                     .arg(100 * *figures.lagFraction, 0, 'f', 2);
    if (figures.defects)
        lines << QStringLiteral("Defects: %1 dead and %2 hot pixels, %3 rows and %4 columns "
                                "(%5 pixels marked)")
                     .arg(figures.defects->deadPixels)
                     .arg(figures.defects->hotPixels)
                     .arg(figures.defects->rows)
                     .arg(figures.defects->columns)
                     .arg(figures.defects->markedPixels);
    // Problems come last, one line each, after every figure that was measured.
    for (const std::string& problem : figures.problems)
        lines << QStringLiteral("Not measured: ") + QString::fromStdString(problem);
    return lines;
}

} // namespace quality
