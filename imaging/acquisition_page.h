// The Acquisition page (template 129): exposures, output file, corrections,
// rotation, progress. The frames it shows and resets are the frame store's;
// its hidden list 1006 shows the display settings' shift, and the
// administrator's choice in it goes there.
// It holds the option mask and the ready command in hidden controls and shows
// and reads them for the other subsystems (RegisterOptionView).
// Runs on the GUI thread.
#pragma once

#include <QString>

#include <cstdint>

#include "core/acquisition_settings.h"
#include "core/detector_link.h"
#include "core/display_settings.h"
#include "core/event_log.h"
#include "core/frame_display.h"
#include "core/frame_store.h"
#include "imaging/acquisition_progress_view.h"
#include "platform/dialog.h"
#include "registers/register_option_view.h"
#include "registers/setting_page.h"
#include "zelvar_module.h"

// What "Acquisition" logs when no detector is connected.
inline const QString kNotConnectedLogLine =
    QStringLiteral("No detector connected: press Connect on the Setting page, then Acquisition");

class CAcquisition : public Dialog, public RegisterOptionView, public AcquisitionProgressView {
    Q_OBJECT
public:
    // Acquisition reads the registers from `setting`; the page's own start-up
    // and Normalization convert and draw through `display`. Everything given
    // must outlive the page.
    CAcquisition(DetectorLink& link, EventLog& log, CSetting& setting, FrameStore& frames,
                 DisplaySettings& displaySettings, FrameDisplay& display,
                 QWidget* parent = nullptr);
    ~CAcquisition() override;

    bool OnInitDialog() override;

    // Commands.
    void OnAcquisition();   // 1014
    void OnResetUnit();     // 1015 "RESET"
    void OnNormalization(); // 1007
    void OnBrowse();        // 1013

    // Operations other parts call.
    // ledLower 1, ledUpper 0, imageMode/act/hsm from lists 1005/1082/1083 (-1
    // when unselected), readyToStart 1; the hidden lists 1019/1018/1020 are not read.
    ReadyCommandRecord GetReadyCommand() override;
    // Selects the record's indexes in 1019, 1018, 1005, 1020, 1082, 1083; an
    // index outside a list leaves it without selection.
    void ShowReadyCommand(const ReadyCommandRecord& record) override;
    // Progress bar = done x 100 / total (truncated); above 0 also switches
    // "Ready to start" (1020) to "Off". A total of 0 or less carries no
    // progress: the bar and the list stay as they are.
    void ShowProgress(int32_t done, int32_t total) override;
    // The corrections, "G-Filter", the image mode, the rotation, the output
    // file and "Full load image" as the controls show them now; read for
    // each frame report, which the frame pipeline is handed with it.
    AcquisitionSettings ReadAcquisitionSettings() const;
    // "Ready to start" back to off, the other lists of the ready command kept.
    void ShowExposureOver() override;
    // Option bit i is check box "Fi". The two reads first clear or set "F6"
    // (which then stays so) and return the mask of the checked boxes.
    void ShowOption(uint32_t value) override;
    uint32_t ReadOptionClearF6() override;
    uint32_t ReadOptionSetF6() override;

    FrameStore& frames() const { return m_frames; }
    // Initialised: a picture may be drawn.
    bool isReady() const { return m_ready; }
    // The output folder, always ending with a separator; "Browse" sets it.
    const QString& outputFolder() const { return m_strFolder; }
    void setOutputFolder(const QString& folder) { m_strFolder = folder; }
    // The rotation radios' code, 0..3.
    int32_t rotation() const { return m_nRotate; }

private:
    DetectorLink& m_link;
    EventLog& m_log;
    CSetting& m_setting;
    FrameStore& m_frames;
    DisplaySettings& m_displaySettings;
    FrameDisplay& m_display;
    bool m_ready = false;
    QString m_strFolder;
    int32_t m_nRotate = 0;
};
