// ConsoleParts: the frame pipeline and the register commands with what they
// are handed, built without the main window: the detector link over a
// RecordingDetectorModule, the event log, the frame store and display
// settings, the Setting, Acquisition and Calibration pages started on their
// own, the Setting page's Network Setting frame served by the connection
// control, the image view over an image area of its own (with the exposure
// index label), and the audit log the captures and saved parameter files are
// recorded in. At start-up the register commands load the parameter file, as
// the main window's do. The services are scripted and drive C is a fresh
// temporary folder. A report delivered through the module goes straight to
// the pipeline, and a lost link to the pipeline and the connection control,
// as the event dispatcher hands them on.
//
//   ConsoleParts f;
//   f.link().m_nAcqMode = ACQ_NORMAL;
//   ImageReport complete{1, total, total, 0, total, 0};
//   EXPECT_EQ(f.module().deliver(0, EV_IMAGE, &complete), 1);   // no calibration
//   EXPECT_EQ(f.boxes().texts(), QStringList{"BRIGHT file open Error!!kvedo!"});
//
// The accessors have the main window's names, so a test reads the same over
// either. One at a time (the module's handler reaches the parts through a
// static). The test executable must create the QApplication.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/event_log_list.h"
#include "audit/audit_log.h"
#include "calibration/calibration_page.h"
#include "core/detector_link.h"
#include "core/display_settings.h"
#include "core/frame_store.h"
#include "detector/connection_control.h"
#include "imaging/acquisition_page.h"
#include "imaging/frame_pipeline.h"
#include "imaging/image_view.h"
#include "platform/scripted_services.h"
#include "registers/register_commands.h"
#include "registers/setting_page.h"
#include "tests/support/recording_detector_module.h"

class ConsoleParts {
public:
    // `beforeStart` runs once drive C is the parts' folder, before the pages
    // start: to lay files out as an earlier run left them.
    explicit ConsoleParts(const std::function<void()>& beforeStart = {});
    ~ConsoleParts();
    ConsoleParts(const ConsoleParts&) = delete;
    ConsoleParts& operator=(const ConsoleParts&) = delete;

    DetectorLink& link() { return m_link; }
    EventLogList& eventLog() { return m_log; }
    FrameStore& frames() { return m_frames; }
    DisplaySettings& displaySettings() { return m_displaySettings; }
    CSetting& settingPage() { return m_setting; }
    CAcquisition& acquisitionPage() { return m_acquisition; }
    CCalibration& calibrationPage() { return m_calibration; }
    ImageView& imageView() { return m_view; }
    FramePipeline& framePipeline() { return m_pipeline; }
    RegisterCommands& registerCommands() { return m_registerCommands; }
    // The image area the view draws on, and the window that owns the parts'
    // message boxes (the main window's place).
    QWidget* imageArea() { return m_pImageArea; }
    QWidget* owner() { return &m_owner; }

    RecordingDetectorModule& module() { return m_module; }
    ScriptedMessageBoxService& boxes() { return m_services.boxes(); }
    ScriptedFileDialogService& files() { return m_services.files(); }
    std::filesystem::path driveC() const { return m_driveC; }
    // A logical path's host path on drive C.
    QString hostPath(const std::string& logicalPath) const;
    // The event log's message texts, newest first.
    QStringList logTexts() const;

private:
    static int32_t onEvent(int32_t unitId, uint32_t eventCode, const void* payload, uint32_t,
                           uint32_t, uint32_t);

    QTemporaryDir m_root;
    std::unique_ptr<audit::AuditLog> m_pAuditLog; // "C:\DR_DATA\Audit\audit.log"
    std::filesystem::path m_driveC;
    ScopedScriptedServices m_services;
    RecordingDetectorModule m_module;
    QWidget m_owner; // the message boxes' owner and the image area's window
    QTableWidget* m_pLogList;
    QWidget* m_pImageArea;
    QLineEdit* m_pReadout;
    FrameStore m_frames;
    DetectorLink m_link{m_module, m_frames};
    EventLogList m_log;
    CSetting m_setting;
    DisplaySettings m_displaySettings;
    ImageView m_view{m_link, m_acquisition, m_frames, m_displaySettings};
    CAcquisition m_acquisition{m_link, m_log, m_setting, m_frames, m_displaySettings, m_view};
    CCalibration m_calibration{m_link, m_log, m_setting, m_acquisition, m_displaySettings, m_view};
    FramePipeline m_pipeline{
        m_link,        m_log,  m_acquisition, m_frames, m_displaySettings, m_calibration.store(),
        m_calibration, m_view, &m_owner};
    RegisterCommands m_registerCommands{m_link, m_log, m_setting, m_acquisition, &m_owner};
    ConnectionControl m_connection{m_link, m_log, m_setting, m_acquisition, [] {}};
};
