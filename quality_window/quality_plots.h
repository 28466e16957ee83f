// What the window and the report show of the figures: the four plots and the
// summary lines (the figures at 0.5, 1, 2 and 3 cycles/mm, the STP fit, the
// lag, the defects and whatever could not be measured). GUI thread only.
#pragma once

#include <QStringList>

#include "quality_window/curve_plot.h"
#include "quality_window/quality_figures.h"

namespace quality {

enum class Figure { Stp, Mtf, Nnps, Dqe };
inline constexpr Figure kFigures[] = {Figure::Stp, Figure::Mtf, Figure::Nnps, Figure::Dqe};

// "STP", "MTF", "NNPS", "DQE"
QString figureName(Figure figure);
PlotContent plotOf(const QualityFigures& figures, Figure figure);
QStringList summaryLines(const QualityFigures& figures);

} // namespace quality
