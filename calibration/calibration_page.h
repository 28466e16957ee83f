// The Calibration page (template 131): bright list, capture, bad pixel map,
// brightness and contrast, BMP export. It is handed at construction what its
// captures and display adjustments work with: the detector link and event
// log, the Setting page's registers, the option view that the exposures read
// and the display that brightness, contrast and the export go through.
//
// The page holds the calibration store and keeps its bright list (control
// 1024) and the Dark and BPM indicators (edits 1036, 1037) showing the
// store's state after every operation below. GUI thread only; the page's
// controls must exist (Create) before any of them runs.
#pragma once

#include <string>

#include "calibration/calibration_store.h"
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

    // --- the calibration store, shown on the page ---
    // Adds the entries of the list file at `path` (a path text of the
    // console); false, changing nothing, when it cannot be read.
    bool LoadBrightList(const std::string& path);
    // Writes "C:\DR_DATA\Calibration_data\Bright_List.txt" from the list;
    // false when it could not be written whole (the reason on stderr), the
    // old file then unchanged.
    bool SaveBrightList();
    // Refills the list from `folder` + "\Bright_List.txt" and returns the
    // level of the listed bright frame nearest to `level`, or -1.
    int FindNearestBrightLevel(int level, const std::string& folder);
    // Sets the Dark and BPM indicators from the calibration folder.
    void CheckCalibrationFiles();
    // Adds a captured bright frame's name unless an entry equals it exactly
    // (letter case included).
    void AddBrightName(const QString& name);

    // --- after the frame of a capture has been stored ---
    void EnableAfterBrightCapture(); // "Get Dark" and "BPM Generate"
    void EnableAfterDarkCapture();   // "Get Bright" and "BPM Generate"

    const CalibrationStore& store() const { return m_store; }

    int m_nBrightness = 0; // -16383 .. 16383
    int m_nContrast = 0;   // -100 .. 100, percent

private:
    void showBrightList();
    void showIndicators();

    DetectorLink& m_link;
    EventLog& m_log;
    CSetting& m_setting;
    RegisterOptionView& m_options;
    FrameDisplay& m_display;
    CalibrationStore m_store;
};
