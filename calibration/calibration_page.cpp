#include "calibration/calibration_page.h"

#include "resources/dialog_templates.h"

CCalibration::CCalibration(DetectorLink& link, EventLog& log, CSetting& setting,
                           RegisterOptionView& options, FrameDisplay& display, QWidget* parent)
    : Dialog(dialogTemplate131(), parent), m_link(link), m_log(log), m_setting(setting),
      m_options(options), m_display(display)
{
}
