#include "tests/support/main_window_fixture.h"

#include <gtest/gtest.h>

#include <QTableWidget>

#include "app/change_password_dlg.h"
#include "app/vela_app.h"
#include "platform/paths.h"
#include "platform/save_folder.h"
#include "resources/change_password_ids.h"

MainWindowFixture::MainWindowFixture() : MainWindowFixture(Options{}) { }

MainWindowFixture::MainWindowFixture(Options options)
{
    EXPECT_TRUE(m_root.isValid());
    m_driveC = std::filesystem::path(m_root.path().toStdString()) / "drive_c";
    std::filesystem::create_directories(m_driveC);
    paths::setDriveCFolder(m_driveC);
    // Save dialogs open where the last save went; no test inherits another's.
    save_folder::forget();
    // A login with the new-install password offers to change it in a modal
    // dialog; unless a test scripts the offer, the operator says "Later"
    // instead of the test waiting on a window nobody answers.
    CChangePasswordDlg::setModalRunner(
        [](CChangePasswordDlg&) { return int(change_password_ids::kIdLater); });

    m_module.setConnectResult(options.connectResult);
    if (options.beforeStart)
        options.beforeStart(*this);
    m_pWindow = std::make_unique<CVelaDlg>(options.module ? *options.module : m_module);
    // A frame's raw file is on disk, and handed on, when its delivery returns.
    m_module.setAfterDelivery([this] { m_pWindow->framePipeline().finishWrites(); });
    CVelaApp::setMainWindow(m_pWindow.get());
    if (options.initialise)
        start();
    if (options.show)
        m_pWindow->show();
}

MainWindowFixture::~MainWindowFixture()
{
    // The module lets go of the receive buffer before the window goes.
    m_pWindow->ShutdownDetectorLink();
    m_pWindow.reset();
    CVelaApp::setMainWindow(nullptr);
    CChangePasswordDlg::setModalRunner(nullptr);
}

void MainWindowFixture::start()
{
    m_pWindow->Create(nullptr);
}

QString MainWindowFixture::hostPath(const std::string& logicalPath) const
{
    return QString::fromStdString(paths::toHostPath(logicalPath).string());
}

QStringList MainWindowFixture::logTexts() const
{
    QStringList texts;
    QTableWidget* log = m_pWindow->eventLog().list();
    for (int row = 0; log != nullptr && row < log->rowCount(); ++row)
        texts << (log->item(row, 1) ? log->item(row, 1)->text() : QString());
    return texts;
}

QStringList MainWindowFixture::logStamps() const
{
    QStringList stamps;
    QTableWidget* log = m_pWindow->eventLog().list();
    for (int row = 0; log != nullptr && row < log->rowCount(); ++row)
        stamps << (log->item(row, 0) ? log->item(row, 0)->text() : QString());
    return stamps;
}
