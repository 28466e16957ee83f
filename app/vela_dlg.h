// The main window: creates the console's subsystems, wires them together and
// lays out their controls. It owns the detector link (unit id, acquisition
// mode, receive buffer), the event log, the three pages and the login
// dialog; the work is done by the subsystems' own classes. Exactly one
// exists while the console runs. GUI thread only.
#pragma once

#include <QMenu>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include <memory>
#include <string_view>

#include "app/event_log_list.h"
#include "app/idle_lock.h"
#include "app/login_dlg.h"
#include "app/operator_session.h"
#include "archive_console/export_console.h"
#include "audit/audit_log.h"
#include "audit/syslog_forwarder.h"
#include "calibration/calibration_page.h"
#include "core/detector_link.h"
#include "core/display_settings.h"
#include "core/event_log.h"
#include "core/frame_store.h"
#include "detector/connection_control.h"
#include "detector/detector_event_dispatcher.h"
#include "imaging/acquisition_page.h"
#include "imaging/frame_pipeline.h"
#include "imaging/image_view.h"
#include "platform/dialog.h"
#include "quality_window/quality_window.h"
#include "registers/register_commands.h"
#include "registers/setting_page.h"

class ViewerWindow;

class CVelaDlg : public Dialog {
    Q_OBJECT
public:
    // `module` must outlive the window.
    explicit CVelaDlg(IDetectorModule& module, QWidget* parent = nullptr);
    // Shuts the detector link down (if not yet done) before the receive
    // buffer goes.
    ~CVelaDlg() override;

    // The start-up: pages, event log, receive buffer, the module and its
    // event handler, then Load Value, Connect and Initial.
    bool OnInitDialog() override;

    void OnTabChanged(); // tab control: shows the selected page
    void OnQuit();       // QUIT: ends the window with OK
    void OnAdmin();      // "Admin", and "Log in..." of the idle lock: the login dialog, modally
    void OnAbout();      // window menu "&About Vela...": the About box, modally
    // Window menu "Image &Viewer..." and a double click on the image area:
    // opens the image viewer (built at its first opening) or brings it forward.
    void OnImageViewer();

    // Window menu "&PACS Settings..." (administrator view only): the
    // archive settings dialog, modally.
    void OnPacsSettings();
    // Window menu "&Worklist...": the Worklist window, to pick the
    // scheduled procedure of the next images.
    void OnWorklist();
    // Window menu "Wor&klist Settings..." (administrator view only): the
    // worklist settings dialog, modally.
    void OnWorklistSettings();

    // The window's menu (Qt's stand-in for the system menu): "Image
    // &Viewer...", "&PACS Settings..." (administrator view only), "P&rocedure"
    // (whose exposure index target applies), "&EI Calibration..."
    // (administrator view only), "&Detector QA..." (likewise), then a separator and "&About
    // Vela..." last. Shown on a right click, by the "Menu" button in the corner of the tabs, and by
    // Alt+M, Shift+F10 and the menu key, with its first entry selected.
    QMenu* systemMenu() const { return m_pSystemMenu; }
    QToolButton* menuButton() const { return m_pMenuButton; }
    void ShowSystemMenu();
    // The menu's "&PACS Settings..." entry; nullptr before start-up.
    QAction* pacsSettingsEntry() const { return m_pPacsSettingsEntry; }
    // The menu's "Wor&klist Settings..." entry; nullptr before start-up.
    QAction* worklistSettingsEntry() const { return m_pWorklistSettingsEntry; }
    // "&EI Calibration..." (administrator view only): the flat exposure on
    // screen at a typed-in kerma becomes a line of the EI calibration.
    QAction* eiCalibrationEntry() const { return m_pEiCalibrationEntry; }
    // Window menu "&Accounts..." (administrator role only): the operator
    // accounts dialog, modally; its entry, nullptr before start-up.
    void OnAccounts();
    QAction* accountsEntry() const { return m_pAccountsEntry; }
    // Whether the operator logged in may do `action` ("Get Bright", ...);
    // when not, says so in a box and the log (app/permission_gate.cpp).
    // Nobody logged in: the ordinary view, which may.
    bool mayDo(Permission action, std::string_view what);
    // Window menu "&Detector QA..." (roles that measure image quality): the
    // Detector QA window (built at its first opening) or brings it forward.
    void OnDetectorQa();
    QAction* detectorQaEntry() const { return m_pDetectorQaEntry; }
    // The window; nullptr until it is first opened.
    QualityWindow* detectorQaWindow() const { return m_pQuality.get(); }
    // Who sets the beam of its steps (the virtual detector); none: the operator.
    void setDetectorQaBeam(QualityWindow::BeamSetter setter);

    // Stops event handling, disconnects and joins the module's threads. Runs
    // once, before the receive buffer is released; safe to call again.
    void ShutdownDetectorLink();

    // The parts, for the admin view and for tests.
    CSetting& settingPage() { return m_Setting; }
    CAcquisition& acquisitionPage() { return m_Acquisition; }
    CCalibration& calibrationPage() { return m_Calibration; }
    CLOGIN& loginDialog() { return m_Login; }
    // Who is logged in, and so which admin controls are shown.
    OperatorSession& operatorSession() { return m_session; }
    // The lock that covers the window when it is left alone.
    IdleLock& idleLock() { return m_idleLock; }
    Dialog* currentPage() const { return m_pCurPage; }
    QTabWidget* tabControl() const { return m_Tab; }
    DetectorLink& link() { return m_link; }
    EventLogList& eventLog() { return m_log; }
    ImageView& imageView() { return m_imageView; }
    FramePipeline& framePipeline() { return m_pipeline; }
    FrameStore& frames() { return m_frames; }
    DisplaySettings& displaySettings() { return m_displaySettings; }
    RegisterCommands& registerCommands() { return m_registerCommands; }
    ConnectionControl& connectionControl() { return m_connection; }
    // The image viewer; nullptr until it is first opened.
    ViewerWindow* imageViewer() const { return m_pViewer.get(); }
    // Export, the session's patient and the archive link.
    ExportConsole& exportConsole() { return m_export; }
    // The audit log, or a trail that keeps nothing when it cannot be opened.
    audit::Trail& auditTrail() { return m_pAuditLog ? *m_pAuditLog : audit::discard(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void createSystemMenu();
    void createPages();
    void connectCommands();
    void enableCommandButtons();
    void proposeLaunchDetector();
    void installKeyFilter();
    // Opens the audit log and hands it to the subsystems (app/vela_audit.cpp).
    void openAuditTrail();
    // Forwards it to a syslog receiver when Security.ini names one.
    void forwardAuditTrail();
    // Hands the pages the role check of their guarded commands.
    void installPermissionGates();
    // The idle lock has covered the window: nobody is logged in any more.
    void closeViewsForLock();
    // The DICOM window of the picture the image area shows.
    archive::DisplayWindow displayWindow() const;

    // Declared in the order they must be built: each is handed only what is
    // built before it (the image view merely keeps the two pages it shows).
    FrameStore m_frames;
    DetectorLink m_link;
    EventLogList m_log;
    CSetting m_Setting;
    DisplaySettings m_displaySettings;
    ImageView m_imageView;
    CAcquisition m_Acquisition;
    CCalibration m_Calibration;
    OperatorSession m_session;
    CLOGIN m_Login;
    IdleLock m_idleLock;
    FramePipeline m_pipeline;
    RegisterCommands m_registerCommands;
    ConnectionControl m_connection;
    DetectorEventDispatcher m_dispatcher;
    ExportConsole m_export;
    // Before the log that forwards to it, so that it outlives the log.
    std::unique_ptr<audit::SyslogForwarder> m_pAuditForwarder;
    // "C:\DR_DATA\Audit\audit.log"; nullptr when it cannot be opened.
    std::unique_ptr<audit::AuditLog> m_pAuditLog;

    Dialog* m_pCurPage = nullptr;
    QTableWidget* m_LogList = nullptr; // control 1002
    QTabWidget* m_Tab = nullptr;       // control 1003
    QMenu* m_pSystemMenu = nullptr;
    QToolButton* m_pMenuButton = nullptr; // in the tab control's corner
    QAction* m_pPacsSettingsEntry = nullptr;
    QAction* m_pWorklistSettingsEntry = nullptr;
    QAction* m_pEiCalibrationEntry = nullptr;
    QAction* m_pAccountsEntry = nullptr;
    QAction* m_pDetectorQaEntry = nullptr;
    QualityWindow::BeamSetter m_qualityBeam;
    bool m_bKeyFilterInstalled = false;
    // Last, so that they go first: they read the Acquisition page's frame.
    std::unique_ptr<ViewerWindow> m_pViewer;
    std::unique_ptr<quality::QualityCapture> m_pQualityCapture;
    std::unique_ptr<QualityWindow> m_pQuality;
};
