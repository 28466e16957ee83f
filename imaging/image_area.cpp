// The image area widget: off-screen composition and a single copy to the screen.
#include "imaging/image_area.h"

#include <QPainter>

#include "kernels/nearest_scale.h"

namespace {

constexpr int kDisplaySide = 3072;
constexpr int kDisplayStride = kDisplaySide * 3; // 9216 bytes, a multiple of 4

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
    m_picture.fill(Qt::black);
    show();
}

ImageArea& ImageArea::of(QWidget* area)
{
    auto* existing =
        area->findChild<ImageArea*>(QStringLiteral("imageArea"), Qt::FindDirectChildrenOnly);
    return existing != nullptr ? *existing : *new ImageArea(area);
}

void ImageArea::present(const uint8_t* display)
{
    QWidget* area = parentWidget();
    if (area != nullptr && geometry() != area->rect())
        setGeometry(area->rect());
    // Assistive tools meet the picture under the name of the area it fills.
    setAccessibleName(area->accessibleName());
    if (m_picture.size() != size())
        m_picture = QImage(size(), QImage::Format_RGB32);
    if (m_picture.isNull())
        return; // an empty area shows nothing
    // The display buffer seen as a 24-bit picture, without copying it.
    const QImage source(display, kDisplaySide, kDisplaySide, kDisplayStride, QImage::Format_RGB888);
    kernels::scaleNearestBgr24ToXrgb32(
        source.constBits(), size_t(source.bytesPerLine()), kCropOrigin, kCropOrigin, kCropSide,
        kCropSide, reinterpret_cast<uint32_t*>(m_picture.bits()),
        size_t(m_picture.bytesPerLine()) / 4, m_picture.width(), m_picture.height());
    update();
}

void ImageArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, m_picture);
}
