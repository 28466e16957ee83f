// Shared by the export tests: the viewer's export entries over a small
// frame with the console's export side around it, and reading the files back.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTableWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/event_log_list.h"
#include "archive_console/export_console.h"
#include "archive_console/patient_dlg.h"
#include "platform/scripted_services.h"
#include "resources/patient_dlg_ids.h"
#include "test_support.h"
#include "tests/support/temporary_drive.h"
#include "viewer/viewer_window.h"

namespace export_test {

// The pixels of a 16-bit greyscale TIFF or PNG file; empty when it cannot be read.
std::vector<uint16_t> readTiff(const std::filesystem::path& path, int& width, int& height);
std::vector<uint16_t> readPng(const std::filesystem::path& path, int& width, int& height);

// The event log's messages, newest first.
QStringList logTexts(const EventLogList& log);

// Drives each showing of the dialog with the next step, without a nested
// event loop; records what the dialog showed when it opened.
class PatientDriver {
public:
    using Step = std::function<void(CPatientDlg&)>;
    explicit PatientDriver(std::vector<Step> steps) : m_steps(std::move(steps))
    {
        CPatientDlg::setModalRunner([this](CPatientDlg& dialog) {
            dialog.Create(nullptr);
            shown.push_back({dialog.GetDlgItemText(patient_dlg_ids::kIdPatientName),
                             dialog.GetDlgItemText(patient_dlg_ids::kIdPatientId),
                             dialog.IsChecked(patient_dlg_ids::kIdAnonymous),
                             dialog.IsItemEnabled(patient_dlg_ids::kIdPatientName)});
            if (m_next < m_steps.size())
                m_steps[m_next++](dialog);
            return dialog.endCode() == 0 ? patient_dlg_ids::kIdCancel : dialog.endCode();
        });
    }
    ~PatientDriver() { CPatientDlg::setModalRunner({}); }

    struct Shown {
        QString name, id;
        bool anonymous, nameEnabled;
    };
    std::vector<Shown> shown;

private:
    std::vector<Step> m_steps;
    std::size_t m_next = 0;
};

// A frame of 40 x 30 corrected values (15 bits), shown in an image viewer,
// with the export entries on its File menu; drive C in a temporary folder,
// message boxes and file dialogs scripted.
class ViewerExportFixture : public ::testing::Test {
protected:
    static constexpr int kWidth = 40;
    static constexpr int kHeight = 30;

    ViewerExportFixture();

    QAction* entry(const QString& text) const;
    ExportedFrame exported() const { return {pixels.data(), kWidth, kHeight, record}; }

    TemporaryDriveC drive;
    ScopedScriptedServices services;
    archive_test::ScratchFolder folder;
    QTableWidget logList;
    EventLogList log;
    std::vector<uint16_t> pixels = archive_test::testPixels(kWidth, kHeight, 15);
    WorkingFrameRecord record;
    ExportConsole console{[this] { return exported(); },
                          [] {
                              return archive::DisplayWindow{16384, 32768};
                          },
                          log, nullptr};
    ViewerWindow viewer{[this] { return ViewedFrame{pixels.data(), kWidth, kHeight}; }};
};

} // namespace export_test
