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
//
// The page's work is split by job: calibration_page.cpp (preparation and the
// store on show), calibration_captures.cpp (capture commands, deletion),
// calibration_averaging.cpp (averaged captures), calibration_bpm.cpp (bad
// pixel map), calibration_display.cpp (sliders and BMP export).
#pragma once

#include <cstdint>
#include <string>

#include "audit/audit_trail.h"
#include "calibration/averaging_capture.h"
#include "calibration/calibration_capture_view.h"
#include "calibration/calibration_store.h"
#include "core/detector_link.h"
#include "core/display_settings.h"
#include "core/event_log.h"
#include "core/frame_display.h"
#include "core/permission_gate.h"
#include "platform/dialog.h"
#include "registers/configuration_from_pages.h"
#include "registers/register_option_view.h"
#include "registers/setting_page.h"

class CCalibration : public Dialog, public CalibrationCaptureView {
    Q_OBJECT
public:
    // Everything given must outlive the page.
    // The sliders set `displaySettings`.
    CCalibration(DetectorLink& link, EventLog& log, CSetting& setting, RegisterOptionView& options,
                 DisplaySettings& displaySettings, FrameDisplay& display,
                 QWidget* parent = nullptr);

    // Page preparation: indicators, the threshold defaults, the sliders'
    // ranges and positions, the bright list of the calibration folder and
    // "Setting.ini". Stops early when the list file cannot be read (quietly)
    // or "Setting.ini" cannot be written (with a message box).
    bool OnInitDialog() override;

    // --- commands ---
    // Sends the registers with F6 clear (even without a detector); with a
    // detector, asks for a bright frame and disables "Get Dark" and "BPM
    // Generate" until the pipeline has stored it. With "Average bright
    // frames" ticked and shown (administrator view only) an averaging run of
    // the count in edit 1073 takes the place of the single frame.
    void OnGetBright();
    // With a detector only: sends the registers with F6 set, asks for the dark
    // frame and disables "Get Bright" and "BPM Generate" until it is stored.
    // Ends an averaging run that was going.
    void OnGetDark();
    // "Dark average" (administrator view), with a detector only: "Get Dark"
    // for a run of the count in edit 1073 (1 to 100, prompted for otherwise);
    // edit 1072 counts the frames, and their mean becomes "DARK.raw".
    void OnDarkAverage();
    // Deletes the selected bright frame's file (only a plain name inside the
    // calibration folder), drops it from the list and rewrites the list file.
    void OnDeleteBrightFile();
    // "BPM Generate": the map of the first listed bright frame and the dark
    // frame, written as "BPM.raw"; each failure in a message box and a log line.
    void GenerateBadPixelMap();
    // The sliders' release: store the position, convert, show it, draw.
    void OnBrightSliderReleased();
    void OnContrastSliderReleased();
    // "Save BMP": the display image as a BMP file of the operator's choosing.
    void SaveDisplayBmp();

    // --- the calibration store, shown on the page ---
    // Adds the entries of the list file at `path` (a path text of the
    // console); false, changing nothing, when it cannot be read.
    bool LoadBrightList(const std::string& path);
    // Writes "C:\DR_DATA\Calibration_data\Bright_List.txt" from the list;
    // false when it could not be written whole (the reason on stderr), the
    // old file then unchanged.
    bool SaveBrightList() override;
    // Refills the list from `folder` + "\Bright_List.txt" and returns the
    // level of the listed bright frame nearest to `level`, or -1.
    int FindNearestBrightLevel(int level, const std::string& folder);
    // Sets the Dark and BPM indicators from the calibration folder.
    void CheckCalibrationFiles() override;
    // Adds a captured bright frame's name unless an entry equals it exactly
    // (letter case included).
    void AddBrightName(const QString& name) override;

    // --- the frame pipeline's side of a capture ---
    // Each complete frame of a bright or dark capture, before it is stored.
    // Store: store `frame` now (a single capture's frame, or the mean of a
    // run, written over it). Wait: the run needs more; the next frame has
    // been asked for and the capture mode stays.
    AveragingCapture::Next TakeCapturedFrame(uint8_t* frame) override;
    // A frame transfer failed: an averaging run that was going ends with a
    // message box and a log line, nothing stored, the buttons enabled again.
    // Without a run nothing changes.
    void CaptureFailed() override;
    // A run going ends, with a log line, nothing stored and the buttons
    // enabled again, when the detector was taken for anything else: the mode
    // is no longer the run's (Acquisition, Initial, another capture)...
    void EndAveragingIfDetectorTaken() override;
    // ... or the link to the detector was lost between its frames.
    void EndAveragingOnLinkLoss() override;

    // --- after the frame of a capture has been stored ---
    void EnableAfterBrightCapture() override; // "Get Dark" and "BPM Generate"
    void EnableAfterDarkCapture() override;   // "Get Bright" and "BPM Generate"

    const CalibrationStore& store() const { return m_store; }
    // The store itself, for the frame pipeline's bright level look-ups; the
    // page shows the list whenever a look-up refills it.
    CalibrationStore& store() { return m_store; }
    const DisplaySettings& displaySettings() const { return m_displaySettings; }
    // Where calibration files written and deleted are recorded (the frame
    // pipeline's captures too); the trail must outlive the page.
    void setAuditTrail(audit::Trail& trail) { m_pAudit = &trail; }
    audit::Trail& auditTrail() const override { return *m_pAudit; }
    // Asked before each capture, deletion and BPM Generate.
    void setPermissionGate(PermissionGate gate) { m_gate = std::move(gate); }

    // The thresholds of the bad pixel map as last accepted from their edits.
    float m_fBrightHigh = 0; // percent
    float m_fBrightLow = 0;  // percent
    uint32_t m_nDarkLow = 0; // raw counts
    uint32_t m_nDarkHigh = 0;

private:
    // The thresholds' accepted values: percent, and raw counts.
    static constexpr float kPercentMax = 100.0f;
    static constexpr uint32_t kCountsMax = 65535;

    void showBrightList();
    void showIndicators();
    void prepareSliders();
    // A released slider's position becomes `adjustment` and its label; the
    // picture is converted and drawn again with it.
    void applySlider(int sliderId, int labelId, int& adjustment);
    // The registers from the Setting page and the option mask with F6
    // cleared or set, to the detector.
    void sendConfiguration(OptionF6 f6);
    void sendReadyCommand();
    void captureDark();
    // Reads the count and starts a run for `mode`; false (the operator told
    // why) when the count is refused or the sum cannot be had.
    bool startAveraging(int32_t mode);
    QString averagingName() const;
    void endAveraging(const QString& why);
    // Ends the run and enables what its capture disabled.
    void stopRun();
    // Reads the thresholds; an entry refused by its check keeps its last value.
    void readThresholds();
    void tellAndLog(const QString& text);

    DetectorLink& m_link;
    EventLog& m_log;
    CSetting& m_setting;
    RegisterOptionView& m_options;
    DisplaySettings& m_displaySettings;
    FrameDisplay& m_display;
    CalibrationStore m_store;
    AveragingCapture m_averaging;
    audit::Trail* m_pAudit = &audit::discard();
    PermissionGate m_gate = allowEverything();
    int32_t m_nAveragingMode = ACQ_DARK; // what the run going captures
};
