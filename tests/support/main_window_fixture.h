// MainWindowFixture: one main window (CVelaDlg) for a widget test, built
// offscreen over a RecordingDetectorModule, with the message box and file
// dialog services scripted and drive C in a fresh temporary folder.
//
//   MainWindowFixture f;                 // constructs and initialises the window;
//                                        // the start-up Connect fails (connectResult -1)
//   f.window().settingPage().SendCommand(setting_ids::kIdConnect); // click Connect
//   EXPECT_EQ(f.logTexts().front(), "Connect Unit ID : 0");
//   EXPECT_TRUE(f.boxes().texts().isEmpty());
//   f.files().queueSaveAnswer(f.hostPath("C:\\out.ini"));
//
// Options let a test script the module before start-up (e.g. a failing
// connect) or stop before OnInitDialog. The window is CVelaApp's main window
// for the fixture's life. The test executable must create the QApplication
// (link vela_gui_test_main).
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/vela_dlg.h"
#include "platform/scripted_services.h"
#include "tests/support/recording_detector_module.h"

class MainWindowFixture {
public:
    struct Options {
        bool initialise = true; // run OnInitDialog (start-up steps) in the constructor
        bool show = false;      // show the window (offscreen) after start-up
        // What ZELVAR_Connect answers at start-up and after: by default the
        // detector cannot be reached, as in the tests' loopback-only network
        // (and the start-up Initial, with its 500 ms wait, does nothing).
        int connectResult = -1;
        // Runs before the window is built: script the module, write files to drive C.
        std::function<void(MainWindowFixture&)> beforeStart;
        // The module in place of the recording double (which then goes
        // unused): the real library, for a detector on loopback. It must
        // outlive the fixture.
        IDetectorModule* module = nullptr;
    };

    MainWindowFixture();
    explicit MainWindowFixture(Options options);
    ~MainWindowFixture();
    MainWindowFixture(const MainWindowFixture&) = delete;
    MainWindowFixture& operator=(const MainWindowFixture&) = delete;

    CVelaDlg& window() { return *m_pWindow; }
    RecordingDetectorModule& module() { return m_module; }
    ScriptedMessageBoxService& boxes() { return m_services.boxes(); }
    ScriptedFileDialogService& files() { return m_services.files(); }

    // Runs OnInitDialog now (when Options::initialise was false).
    void start();

    // The drive C folder of this fixture, and a logical path's host path in it.
    std::filesystem::path driveC() const { return m_driveC; }
    QString hostPath(const std::string& logicalPath) const;

    // The event log's message texts (column "Log"), newest first.
    QStringList logTexts() const;
    // The time stamps (column "Time"), newest first.
    QStringList logStamps() const;

private:
    QTemporaryDir m_root;
    std::filesystem::path m_driveC;
    ScopedScriptedServices m_services;
    RecordingDetectorModule m_module;
    std::unique_ptr<CVelaDlg> m_pWindow;
};
