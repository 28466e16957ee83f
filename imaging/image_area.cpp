// The image area widget: off-screen composition and a single copy to the screen.
#include "imaging/image_area.h"

#include <QPainter>

#include <algorithm>

#include "kernels/nearest_scale.h"

namespace {

constexpr int kDisplaySide = 3072;
constexpr int kDisplayStride = kDisplaySide * 3; // 9216 bytes, a multiple of 4
constexpr int kCaptionPadding = 4;               // pixels around the caption's text

} // namespace

ImageArea::ImageArea(QWidget* area) : QWidget(area)
{
    setObjectName(QStringLiteral("imageArea"));
    setGeometry(area->rect());
    // Assistive tools meet the picture under the name of the area it fills.
    setAccessibleName(area->accessibleName());
    // The pointer readout belongs to the main window: let the mouse through.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Every pixel is painted from the picture, so nothing underneath needs
    // painting first (and the window's own paint is not drawn into again).
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    m_picture = QImage(size(), QImage::Format_RGB32);
    m_picture.fill(palette().color(QPalette::Window));
    if (!m_picture.isNull()) {
        QPainter painter(&m_picture);
        painter.fillRect(pictureRect(size()), Qt::black);
    }
    show();
}

ImageArea& ImageArea::of(QWidget* area)
{
    auto* existing =
        area->findChild<ImageArea*>(QStringLiteral("imageArea"), Qt::FindDirectChildrenOnly);
    return existing != nullptr ? *existing : *new ImageArea(area);
}

QRect ImageArea::pictureRect(QSize size)
{
    const int side = std::max(0, std::min(size.width(), size.height()));
    return QRect((size.width() - side) / 2, (size.height() - side) / 2, side, side);
}

void ImageArea::fitToArea()
{
    QWidget* area = parentWidget();
    if (area != nullptr && geometry() != area->rect())
        setGeometry(area->rect());
    if (area != nullptr)
        setAccessibleName(area->accessibleName());
    if (m_picture.size() != size())
        m_picture = QImage(size(), QImage::Format_RGB32);
}

void ImageArea::present(const uint8_t* display)
{
    fitToArea();
    if (m_picture.isNull())
        return; // an empty area shows nothing
    const QRect square = pictureRect(m_picture.size());
    // The background first; the square is then written whole over it.
    m_picture.fill(palette().color(QPalette::Window));
    if (square.isEmpty()) {
        update();
        return;
    }
    // The display buffer seen as a 24-bit picture, without copying it.
    const QImage source(display, kDisplaySide, kDisplaySide, kDisplayStride, QImage::Format_RGB888);
    const size_t stride = size_t(m_picture.bytesPerLine()) / 4;
    uint32_t* target = reinterpret_cast<uint32_t*>(m_picture.bits()) + size_t(square.y()) * stride
        + size_t(square.x());
    kernels::scaleNearestBgr24ToXrgb32(source.constBits(), size_t(source.bytesPerLine()),
                                       kCropOrigin, kCropOrigin, kCropSide, kCropSide, target,
                                       stride, square.width(), square.height());
    update();
}

void ImageArea::setCaption(const QString& caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    setAccessibleDescription(caption);
    update();
}

void ImageArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, m_picture);
    if (m_caption.isEmpty())
        return;
    // A band across the top of the picture, dark enough to read on any image.
    const QRect square = pictureRect(size());
    const int height = fontMetrics().height() + 2 * kCaptionPadding;
    const QRect band(square.left(), square.top(), square.width(),
                     std::min(height, square.height()));
    painter.fillRect(band, QColor(0, 0, 0, 190));
    painter.setPen(QColor(255, 210, 0));
    painter.drawText(band.adjusted(kCaptionPadding, 0, -kCaptionPadding, 0),
                     Qt::AlignCenter | Qt::TextSingleLine, m_caption);
}
