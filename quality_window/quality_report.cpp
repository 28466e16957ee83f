/*
 * Paints the report into a PDF held in memory: a QPdfWriter writes into a QBuffer over the
 * returned byte array, and one QPainter draws the title, the taken-at line, the summary lines and
 * then the four plots below them. Font and line sizes come from the page height, so the layout
 * follows the page at the 150 dpi set here.
 */
#include "quality_window/quality_report.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "quality_window/quality_plots.h"

namespace quality {

QByteArray reportPdf(const QualityFigures& figures, const QString& takenAt)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(QStringLiteral("Detector QA report"));
        writer.setCreator(QStringLiteral("Zelvar Master"));
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        writer.setResolution(150);
        QPainter painter(&writer);
        const QRectF page(QPointF(0, 0), QSizeF(writer.width(), writer.height()));

        QFont font = painter.font();
        font.setPixelSize(int(page.height() / 40));
        font.setBold(true);
        painter.setFont(font);
        const double titleHeight = page.height() / 28;
        painter.drawText(QRectF(page.left(), page.top(), page.width(), titleHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Detector QA report"));
        font.setBold(false);
        font.setPixelSize(int(page.height() / 75));
        painter.setFont(font);
        const double line = QFontMetricsF(font).height();
        double y = page.top() + titleHeight + line * 0.3;
        for (const QString& text : QStringList{takenAt} + summaryLines(figures)) {
            painter.drawText(QRectF(page.left(), y, page.width(), line),
                             Qt::AlignLeft | Qt::AlignVCenter, text);
            y += line;
        }

        const double gap = line;
        const double top = y + gap;
        const double cellWidth = (page.width() - gap) / 2;
        // Two cells a row; a cell is at most 0.8 of its width tall, and gets lower as more summary
        // lines push the plots down the page.
        const double cellHeight = std::min((page.bottom() - top - gap) / 2, cellWidth * 0.8);
        int i = 0;
        for (Figure figure : kFigures) {
            // i % 2 picks the column and i / 2 the row, so STP and MTF fill the top row and NNPS
            // and DQE the bottom one.
            const QRectF cell(page.left() + (i % 2) * (cellWidth + gap),
                              top + (i / 2) * (cellHeight + gap), cellWidth, cellHeight);
            paintPlot(painter, cell, plotOf(figures, figure));
            ++i;
        }
    }
    return bytes;
}

} // namespace quality
