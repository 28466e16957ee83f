/*
 * Paints the console's tab pictures and application icon with QPainter instead of loading image
 * files. tabImageStrip fills a 64 x 16 image with the transparent grey, and each of four helpers
 * draws one 16 x 16 cell of it. tabIcon repaints that strip on every call, cuts out one cell and
 * clears each pixel that equals the grey. applicationIcon draws one design at 16 and 32 pixels
 * into a single QIcon.
 */
#include "resources/icons.h"

#include <QBitmap>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace {

void drawGear(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(64, 64, 80));
    for (int tooth = 0; tooth < 8; ++tooth) {
        p.save();
        p.translate(8, 8);
        p.rotate(tooth * 45.0);
        p.drawRect(-1, -8, 3, 4);
        p.restore();
    }
    p.drawEllipse(QPointF(8.0, 8.0), 5.5, 5.5);
    // The hole is painted in the transparent grey, so tabIcon later makes it see-through.
    p.setBrush(QColor(kTabStripTransparent));
    p.drawEllipse(QPointF(8.0, 8.0), 2.0, 2.0);
}

void drawPanelUnderBeam(QPainter& p)
{
    // The beam: three rays converging on the panel from the tube above.
    p.setPen(QPen(QColor(200, 0, 0), 1));
    p.drawLine(8, 0, 3, 9);
    p.drawLine(8, 0, 8, 9);
    p.drawLine(8, 0, 13, 9);
    // The detector panel with its pixel grid.
    p.setPen(QPen(QColor(0, 0, 96), 1));
    p.setBrush(QColor(64, 112, 192));
    p.drawRect(1, 10, 14, 5);
    p.setPen(QPen(QColor(160, 192, 240), 1));
    // Grid lines fall at x 4, 7, 10 and 13, inside the panel's outline from x 1 to 15.
    for (int x = 4; x < 15; x += 3)
        p.drawLine(x, 11, x, 14);
}

void drawDisk(QPainter& p)
{
    p.setPen(QPen(QColor(32, 32, 32), 1));
    p.setBrush(QColor(48, 64, 128));
    p.drawRect(1, 1, 13, 13);
    p.setBrush(QColor(240, 240, 240));
    p.drawRect(4, 1, 7, 5);
    p.setBrush(QColor(96, 96, 96));
    p.drawRect(4, 9, 7, 5);
}

void drawTarget(QPainter& p)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 128, 0), 1));
    p.drawEllipse(QPointF(7.5, 7.5), 6.5, 6.5);
    p.drawEllipse(QPointF(7.5, 7.5), 3.5, 3.5);
    p.setPen(QPen(QColor(200, 0, 0), 1));
    p.drawLine(7, 0, 7, 15);
    p.drawLine(0, 7, 15, 7);
}

} // namespace

QImage tabImageStrip()
{
    QImage strip(64, 16, QImage::Format_RGB888);
    strip.fill(QColor(kTabStripTransparent));
    QPainter p(&strip);
    // No smoothing: antialiased edges would blend into the transparent grey
    // and leave a grey fringe once the grey is masked out.
    p.setRenderHint(QPainter::Antialiasing, false);
    // The array order fixes each cell's index: 0 gear, 1 panel, 2 disk, 3 target. tabIcon selects
    // a picture by this index.
    void (*draw[4])(QPainter&) = {drawGear, drawPanelUnderBeam, drawDisk, drawTarget};
    for (int i = 0; i < 4; ++i) {
        p.save();
        // Each helper draws in 0..15 coordinates and the shift places it, so cell 2 covers x 32 to
        // 47. The clip stops a helper spilling into its neighbour, and restore undoes both before
        // the next cell.
        p.translate(16 * i, 0);
        p.setClipRect(0, 0, 16, 16);
        draw[i](p);
        p.restore();
    }
    return strip;
}

QIcon tabIcon(int index)
{
    if (index < 0 || index > 3)
        return {};
    // Converting to ARGB32 gives every pixel alpha 255, so the strip's grey reads exactly as
    // kTabStripTransparent.
    QImage image =
        tabImageStrip().copy(16 * index, 0, 16, 16).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Only exact matches are cleared; with antialiasing off, no blended greys occur.
            if (line[x] == kTabStripTransparent)
                line[x] = qRgba(0, 0, 0, 0);
        }
    }
    return QIcon(QPixmap::fromImage(image));
}

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 32}) {
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        // Drawing uses 32-unit coordinates at both sizes; at 16 pixels the scale of 0.5 halves
        // them.
        p.scale(size / 32.0, size / 32.0);
        p.setPen(QPen(QColor(16, 24, 64), 1.5));
        p.setBrush(QColor(40, 72, 150));
        p.drawRoundedRect(QRectF(2, 2, 28, 28), 4, 4);
        QPainterPath zed;
        zed.moveTo(9, 9);
        zed.lineTo(23, 9);
        zed.lineTo(9, 23);
        zed.lineTo(23, 23);
        p.setPen(QPen(QColor(250, 250, 250), 3.5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(zed);
        p.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}
