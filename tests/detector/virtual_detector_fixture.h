// VirtualDetectorConsole: the console (CVelaDlg) started against the
// virtual detector, in-process on loopback, through the real module library,
// with scripted message boxes and drive C in a temporary folder. The start-up
// Connect and Initial run against the detector; waitForStartUp() waits until
// the initialisation frame is acknowledged.
#pragma once

#include <gtest/gtest.h>

#include <QTableWidget>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <string>

#include "app/vela_app.h"
#include "app/vela_dlg.h"
#include "detector/zelvar_module_adapter.h"
#include "detector_server.h"
#include "platform/paths.h"
#include "platform/scripted_services.h"
#include "tests/detector/link_test_support.h"

class VirtualDetectorConsole : public ::testing::Test {
protected:
    void SetUp() override
    {
        vd::ServerOptions options;
        options.seed = 11;
        m_detector = std::make_unique<vd::VirtualDetector>(options);
        std::string error;
        ASSERT_TRUE(m_detector->start(&error)) << error;
        ASSERT_TRUE(m_root.isValid());
        paths::setDriveCFolder(std::filesystem::path(m_root.path().toStdString()) / "drive_c");
        CVelaApp::setProposedDetector({"127.0.0.1", QString::number(m_detector->port())});
        prepareDriveC();

        m_window = std::make_unique<CVelaDlg>(m_module);
        CVelaApp::setMainWindow(m_window.get());
        m_window->Create(nullptr); // start-up: Load Value, Connect, Initial
    }

    // Runs once drive C points at the test's folder, before the console starts.
    virtual void prepareDriveC() { }

    void TearDown() override
    {
        if (m_window) {
            m_window->ShutdownDetectorLink();
            m_window.reset();
        }
        CVelaApp::setMainWindow(nullptr);
        CVelaApp::setProposedDetector({});
        m_detector.reset();
    }

    // Log messages, oldest first.
    QStringList log() const
    {
        QStringList lines;
        const QTableWidget* list = m_window->eventLog().list();
        for (int row = list->rowCount() - 1; row >= 0; --row)
            lines << (list->item(row, 1) ? list->item(row, 1)->text() : QString());
        return lines;
    }
    bool logged(const QString& text, int times = 1) const { return log().count(text) >= times; }

    // The log from the first line equal to `first` on.
    QStringList logFrom(const QString& first) const
    {
        const QStringList lines = log();
        const int at = lines.indexOf(first);
        return at < 0 ? QStringList{} : lines.mid(at);
    }

    void waitForStartUp()
    {
        ASSERT_TRUE(pumpUntil([&] { return logged("Detector Init Success"); }))
            << log().join(" | ").toStdString();
    }

    ShortInitialWait m_shortWait;
    QTemporaryDir m_root;
    ScopedScriptedServices m_services;
    std::unique_ptr<vd::VirtualDetector> m_detector;
    ZelvarModule m_module;
    std::unique_ptr<CVelaDlg> m_window;
};
