// The one-page PDF report of a Detector QA series: title and time, the
// summary lines, and the four plots (STP, MTF, NNPS, DQE) in a 2 x 2 grid,
// on an A4 page drawn by Qt's own PDF writer. GUI thread only (it paints).
#pragma once

#include <QByteArray>
#include <QString>

#include "quality_window/quality_figures.h"

namespace quality {

// The PDF file's bytes; `takenAt` is printed under the title ("2026-12-13 15:02").
QByteArray reportPdf(const QualityFigures& figures, const QString& takenAt);

} // namespace quality
