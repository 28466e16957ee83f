// The Calibration page (template 131): bright list, capture, bad pixel map,
// brightness and contrast, BMP export.
#pragma once

#include "platform/dialog.h"

class CCalibration : public Dialog {
    Q_OBJECT
public:
    explicit CCalibration(QWidget* parent = nullptr) : Dialog(131, parent) { }

    int m_nBrightness = 0; // -16383 .. 16383
    int m_nContrast = 0;   // -100 .. 100, percent
};
