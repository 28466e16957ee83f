/*
 * Converts the frame store's working frame into its 24-bit display image, hands that image to the
 * ImageArea widget laid over the image area, and maps pointer positions back to frame pixels for
 * the readout line. Until Attach has run, DrawImage, SetPictureCaption and PointerReadout find
 * null pointers and return without effect. Conversion and drawing also wait for the acquisition
 * page's isReady. The readout uses ImageArea's pictureRect and crop constants, so it names the
 * same pixel that drawing samples.
 */
#include "imaging/image_view.h"

#include <QLineEdit>
#include <QString>

#include <algorithm>
#include <cassert>
#include <cstdio>

#include "core/frame_geometry.h"
#include "imaging/acquisition_page.h"
#include "imaging/image_area.h"
#include "kernels/display_conversion.h"
#include "platform/local_time.h"
#include "resources/acquisition_ids.h"

ImageView::ImageView(DetectorLink& link, CAcquisition& acquisition, FrameStore& frames,
                     const DisplaySettings& settings)
    : m_link(link), m_acquisition(acquisition), m_frames(frames), m_settings(settings)
{
}

void ImageView::Attach(QWidget* imageArea, QLineEdit* readout)
{
    m_pImageArea = imageArea;
    m_pReadout = readout;
}

uint8_t* ImageView::displayImage() const
{
    return m_frames.display();
}

void ImageView::ConvertForDisplay(int band, int stamp)
{
    CAcquisition& page = m_acquisition;
    if (!page.isReady())
        return; // the page has not initialised: nothing to convert yet
    int firstRow = 0;
    int rows = frame::kSide;
    if (band != frame::kWholeFrame) {
        assert(band >= 0 && band < frame::kBands);
        if (band < 0 || band >= frame::kBands) {
            std::fprintf(stderr, "image view: band %d does not exist; nothing converted\n", band);
            return;
        }
        // A band is a run of whole rows: band b starts at row b × kBandRows. The display offset
        // below is 3 × first because each display pixel takes three bytes against one uint16_t in
        // the frame.
        firstRow = band * frame::kBandRows;
        rows = frame::kBandRows;
    }
    const int shift = m_settings.shift();
    // The sliders keep these within range; the clamp guards the kernel's limits.
    const int brightness = std::clamp(m_settings.brightness, -16383, 16383);
    const int contrast = std::clamp(m_settings.contrast, -100, 100);
    const size_t first = size_t(firstRow) * frame::kSide;
    kernels::convertForDisplay(reinterpret_cast<const uint16_t*>(m_frames.image()) + first,
                               m_frames.display() + 3 * first, size_t(rows) * frame::kSide, shift,
                               brightness, contrast);
    // Only stamp == 1 sets the label, as month/day/year time. If localTimeNow yields nothing, the
    // label keeps its old text.
    if (stamp == 1) {
        if (const auto now = platform::localTimeNow()) {
            page.SetDlgItemText(acquisition_ids::kIdTimeLabel,
                                QString::asprintf("%02d/%02d/%04d %02d:%02d:%02d", now->month,
                                                  now->day, now->year, now->hour, now->minute,
                                                  now->second));
        }
    }
}

void ImageView::DrawImage()
{
    if (!m_acquisition.isReady() || m_pImageArea == nullptr)
        return;
    // The first draw creates the widget. present composes the picture off screen and schedules one
    // repaint, and the handler then lets followers pick up the new picture.
    ImageArea::of(m_pImageArea).present(m_frames.display());
    if (m_drawn)
        m_drawn();
}

void ImageView::SetPictureCaption(const QString& caption)
{
    if (m_pImageArea != nullptr)
        ImageArea::of(m_pImageArea).setCaption(caption);
}

void ImageView::PointerReadout(QPoint point)
{
    static const char* const kFormat = "Device Position : (%d , %d)          Pixel Value : %d ";
    if (m_pReadout == nullptr)
        return;
    const auto show = [this](const QString& text) {
        m_pReadout->setText(text);
        m_pReadout->setCursorPosition(0);
    };
    // A negative unit id means no detector, so the readout shows zeros, not a stale frame.
    if (m_link.m_nUnitID < 0) {
        show(QString::asprintf(kFormat, 0, 0, 0));
        return;
    }
    const uint8_t* image = m_frames.image();
    if (m_pImageArea == nullptr)
        return;
    // The picture's square in the window's client coordinates (the area is a
    // control of the window itself); the readout samples the frame as the
    // drawing does, crop included, so it names the pixel under the pointer.
    const QRect square =
        ImageArea::pictureRect(m_pImageArea->size()).translated(m_pImageArea->geometry().topLeft());
    // Outside the square, beside the picture included, the readout keeps its last text.
    if (!square.contains(point))
        return;
    const int side = square.width();
    // Integer division truncates. With a side of 1518, a pointer 759 pixels in gives 36 + 759 ×
    // 3036 / 1518 = 1554. The largest offset, side − 1, stays below 36 + 3036, inside the frame.
    const int column =
        ImageArea::kCropOrigin + (point.x() - square.left()) * ImageArea::kCropSide / side;
    const int row =
        ImageArea::kCropOrigin + (point.y() - square.top()) * ImageArea::kCropSide / side;
    // Each frame pixel is two bytes, low byte first, in rows of kRowBytes.
    const uint8_t* pixel = image + size_t(row) * frame::kRowBytes + size_t(column) * 2;
    m_nPixelValue = uint16_t(pixel[0] | pixel[1] << 8);
    show(QString::asprintf(kFormat, column, row, m_nPixelValue));
}
