// The Calibration page (template 131): bright list, capture, bad pixel map,
// brightness and contrast, BMP export. It is handed at construction what its
// captures and display adjustments work with: the detector link and event
// log, the Setting page's registers, the option view that the exposures read
// and the display that brightness, contrast and the export go through.
// GUI thread only.
#pragma once

#include "core/detector_link.h"
#include "core/event_log.h"
#include "core/frame_display.h"
#include "platform/dialog.h"
#include "registers/register_option_view.h"
#include "registers/setting_page.h"

class CCalibration : public Dialog {
    Q_OBJECT
public:
    // Everything given must outlive the page.
    CCalibration(DetectorLink& link, EventLog& log, CSetting& setting, RegisterOptionView& options,
                 FrameDisplay& display, QWidget* parent = nullptr);

    int m_nBrightness = 0; // -16383 .. 16383
    int m_nContrast = 0;   // -100 .. 100, percent

private:
    DetectorLink& m_link;
    EventLog& m_log;
    CSetting& m_setting;
    RegisterOptionView& m_options;
    FrameDisplay& m_display;
};
