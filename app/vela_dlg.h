// The main window: owner of the three pages, the login dialog, the event log,
// the default register words, the receive buffer, the unit id and the
// acquisition mode. Exactly one exists while the console runs; other parts
// reach it through CVelaApp::mainWindow().
//
// Member functions are defined by subsystem:
//   app/vela_dlg.cpp              start-up, tabs, paint, key filter, QUIT, About
//   app/event_log.cpp             AddLog
//   registers/register_commands.cpp  Read/Write Register, Default, Save/Load Value
//   detector/detector_events.cpp  OnDetectorEvent and its handling
//   imaging/frame_pipeline.cpp    EV_IMAGE handling (HandleImageReport)
#pragma once

#include <QMenu>
#include <QTabWidget>
#include <QTableWidget>

#include <atomic>
#include <cstdint>

#include "app/acquisition_mode.h"
#include "app/login_dlg.h"
#include "calibration/calibration_page.h"
#include "detector/detector_module.h"
#include "imaging/acquisition_page.h"
#include "platform/dialog.h"
#include "registers/setting_page.h"

class CVelaDlg : public Dialog {
    Q_OBJECT
public:
    // `module` must outlive the window.
    explicit CVelaDlg(IDetectorModule& module, QWidget* parent = nullptr);
    ~CVelaDlg() override;

    bool OnInitDialog() override;

    IDetectorModule& module() { return m_module; }

    // Event log (app/event_log.cpp): a time-stamped line on top of the log list.
    void AddLog(const QString& text);

    // Main window commands.
    void OnReadRegister();  // 1004
    void OnWriteRegister(); // 1005
    void OnDefault();       // 1006
    void OnSaveValue();     // 1007
    void OnLoadValue();     // 1008
    void OnTabChanged();    // 1003
    void OnQuit();          // 1
    void OnAdmin();         // 1074: the login dialog, modally
    void OnAbout();         // window menu "&About Vela...": the About box, modally

    // The window's menu (Qt's stand-in for the system menu): its last entries
    // are a separator and "&About Vela...". Shown on a right click.
    QMenu* systemMenu() const { return m_pSystemMenu; }

    // The module's event handler (C linkage-compatible); forwards to the GUI thread.
    static int32_t OnDetectorEvent(int32_t unitId, uint32_t eventCode, const void* payload,
                                   uint32_t reserved1, uint32_t reserved2, uint32_t reserved3);
    // Handles one event on the GUI thread; returns the handler's result.
    int32_t HandleDetectorEvent(int32_t unitId, uint32_t eventCode, const void* payload);
    // EV_IMAGE: the frame pipeline (imaging/frame_pipeline.cpp).
    int32_t HandleImageReport(const ImageReport& report);

    // Stops event handling, disconnects and joins the module's threads. Runs
    // once, before the receive buffer is released; safe to call again.
    void ShutdownDetectorLink();

    CSetting m_Setting;
    CAcquisition m_Acquisition;
    CCalibration m_Calibration;
    CLOGIN m_Login;
    Dialog* m_pCurPage = nullptr;

    uint32_t GateMode = 0;
    uint32_t GateTimingValue = 0;
    uint32_t GateTiming = 0;
    uint32_t ReadyTiming = 0;
    uint32_t ELTiming = 0;
    uint32_t ChargeTiming = 0;
    uint32_t ReadyCommand = 0;
    int32_t m_nDisplayShift = 0;

    QTableWidget* m_LogList = nullptr; // control 1002
    QTabWidget* m_Tab = nullptr;       // control 1003

    uint8_t* m_pRecvBuffer = nullptr; // ZELVAR_IMAGE_BUFFER_BYTES
    int32_t m_nUnitID = 0;
    int32_t m_nAcqMode = 0;
    uint16_t m_nPixelValue = 0;
    uint32_t IRCustom = 0;
    int32_t m_nBand = 0;

    // True while the window closes: events are answered at once, unhandled.
    std::atomic<bool> m_bClosing{false};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void createPages();
    void setUpEventLog();
    void installKeyFilter();

    IDetectorModule& m_module;
    QMenu* m_pSystemMenu = nullptr;
    bool m_bKeyFilterInstalled = false;
    bool m_bLinkShutDown = false;
};
