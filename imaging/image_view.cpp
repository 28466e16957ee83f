// The image view: display conversion of the working frame, drawing into the
// image area, and the pixel readout under the pointer.
#include "imaging/image_view.h"

#include <QString>

#include <algorithm>
#include <cassert>
#include <cstdio>

#include "app/vela_dlg.h"
#include "imaging/acquisition_ids.h"
#include "imaging/image_area.h"
#include "kernels/display_conversion.h"
#include "platform/local_time.h"
#include "resources/main_window_ids.h"

namespace {

constexpr int kSide = 3072;
constexpr int kBandRows = 512;
constexpr int kWholeFrame = 255;

} // namespace

void ConvertForDisplay(CVelaDlg& window, int band, int stamp)
{
    CAcquisition& page = window.m_Acquisition;
    if (page.m_pImage == nullptr || page.m_pDisplay == nullptr)
        return; // the page has not initialised: nothing to convert yet
    int firstRow = 0;
    int rows = kSide;
    if (band != kWholeFrame) {
        assert(band >= 0 && band <= 5);
        if (band < 0 || band > 5) {
            std::fprintf(stderr, "image view: band %d does not exist; nothing converted\n", band);
            return;
        }
        firstRow = band * kBandRows;
        rows = kBandRows;
    }
    // The list holds "0" .. "8" in order, so the index is the shift. It always
    // has a selection once the page is up; none reads as no shift.
    const int shift = std::clamp(page.GetCurSel(acquisition_ids::kIdDisplayShift), 0, 8);
    // The sliders keep these within range; the clamp guards the kernel's limits.
    const int brightness = std::clamp(window.m_Calibration.m_nBrightness, -16383, 16383);
    const int contrast = std::clamp(window.m_Calibration.m_nContrast, -100, 100);
    const size_t first = size_t(firstRow) * kSide;
    kernels::convertForDisplay(reinterpret_cast<const uint16_t*>(page.m_pImage) + first,
                               page.m_pDisplay + 3 * first, size_t(rows) * kSide, shift, brightness,
                               contrast);
    if (stamp == 1) {
        if (const auto now = platform::localTimeNow()) {
            page.SetDlgItemText(acquisition_ids::kIdTimeLabel,
                                QString::asprintf("%02d/%02d/%04d %02d:%02d:%02d", now->month,
                                                  now->day, now->year, now->hour, now->minute,
                                                  now->second));
        }
    }
}

void DrawImage(CVelaDlg& window)
{
    CAcquisition& page = window.m_Acquisition;
    if (!page.m_bReady || page.m_pDisplay == nullptr)
        return;
    QWidget* area = window.GetDlgItem(main_window_ids::kIdImageArea);
    if (area == nullptr)
        return;
    ImageArea::of(area).present(page.m_pDisplay);
}

void PointerReadout(CVelaDlg& window, QPoint point)
{
    static const char* const kFormat = "Device Position : (%d , %d)          Pixel Value : %d ";
    if (window.m_nUnitID < 0) {
        window.SetDlgItemText(main_window_ids::kIdPixelReadout,
                              QString::asprintf(kFormat, 0, 0, 0));
        return;
    }
    QWidget* area = window.GetDlgItem(main_window_ids::kIdImageArea);
    const uint8_t* frame = window.m_Acquisition.m_pImage;
    if (area == nullptr || frame == nullptr)
        return;
    // The area's rectangle in the window's client coordinates; the readout maps
    // all of it onto the frame, without the crop that the drawing applies.
    const QRect rect(area->mapTo(&window, QPoint(0, 0)), area->size());
    const int left = rect.left(), top = rect.top();
    const int right = left + rect.width(), bottom = top + rect.height();
    if (point.x() < left || point.x() >= right || point.y() < top || point.y() >= bottom)
        return;
    const int column = (point.x() - left) * kSide / (right - left);
    const int row = (point.y() - top) * kSide / (bottom - top);
    const uint8_t* pixel = frame + (size_t(row) * kSide + size_t(column)) * 2;
    const uint16_t value = uint16_t(pixel[0] | pixel[1] << 8);
    window.m_nPixelValue = value;
    window.SetDlgItemText(main_window_ids::kIdPixelReadout,
                          QString::asprintf(kFormat, column, row, value));
}
