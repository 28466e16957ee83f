// The image view: converts the Acquisition page's working frame into its
// display image, draws that into the main window's image area (control 1000)
// and reads out the pixel under the pointer into the readout line (1001).
// It keeps no picture data of its own: the buffers are the frame store's, the
// display shift, brightness and contrast the display settings'. GUI thread only.
#pragma once

#include <QPoint>

#include <cstdint>
#include <functional>

#include "core/detector_link.h"
#include "core/display_settings.h"
#include "core/frame_display.h"
#include "core/frame_store.h"

class CAcquisition;
class QLineEdit;
class QWidget;

class ImageView : public FrameDisplay {
public:
    // The page is only kept here, not used, until Attach: the main window
    // builds the view before it. All must outlive the view.
    ImageView(DetectorLink& link, CAcquisition& acquisition, FrameStore& frames,
              const DisplaySettings& settings);

    // The main window's image area and readout line, once its controls exist.
    void Attach(QWidget* imageArea, QLineEdit* readout);

    // band 0..5 or 255 (whole frame); the time label is stamped only when stamp == 1.
    void ConvertForDisplay(int band, int stamp) override;
    // Draws the 3036 x 3036 crop from (36, 36) into the image area; nothing
    // before the page is ready. The picture is composed off screen in a widget
    // over the area (imaging/image_area.h), square and centred: picture pixel
    // (i, j) of a side of s shows display pixel (36 + i x 3036 / s,
    // 36 + j x 3036 / s), nearest sample, no averaging; the widget lets the
    // mouse through to the main window.
    void DrawImage() override;
    uint8_t* displayImage() const override;
    void SetPictureCaption(const QString& caption) override;

    // Called after each drawing of the working frame (a new frame, one band
    // of one, a changed adjustment), for the image viewer to follow it. It
    // must return quickly: the frame pipeline is waiting.
    void setDrawnHandler(std::function<void()> handler) { m_drawn = std::move(handler); }

    // A mouse movement at `point` in the main window's client coordinates:
    // writes "Device Position : (column , row)          Pixel Value : value "
    // into the readout line, all zeros while not connected. Over the picture
    // the position is the frame pixel drawn there (as DrawImage samples it)
    // and the value that pixel's in the working frame; outside the picture,
    // beside it in the area included, nothing changes.
    void PointerReadout(QPoint point);
    // The value of the pixel last read out.
    uint16_t m_nPixelValue = 0;

private:
    DetectorLink& m_link;
    CAcquisition& m_acquisition;
    FrameStore& m_frames;
    const DisplaySettings& m_settings;
    QWidget* m_pImageArea = nullptr;
    QLineEdit* m_pReadout = nullptr;
    std::function<void()> m_drawn;
};
