/*
 * Builds the frame pipeline, register commands and pages in the main window's start-up order over
 * a fresh drive C, with no main window. A file-scope pointer lets the module's static event
 * handler reach the one live instance. Detector events delivered through the module go to the
 * pipeline and connection control. The destructor unhooks the handler before the pointer is
 * cleared.
 */
#include "tests/support/console_parts.h"

#include <gtest/gtest.h>

#include "imaging/exposure_index_label.h"
#include "platform/paths.h"
#include "platform/save_folder.h"
#include "platform/services.h"

namespace {

// The module's handler is a plain function with no context argument, so this is its only way to
// reach the parts; it is set in the constructor and cleared in the destructor.
ConsoleParts* g_parts = nullptr; // the parts the module's handler reaches

} // namespace

ConsoleParts::ConsoleParts(const std::function<void()>& beforeStart)
    : m_pLogList(new QTableWidget(&m_owner)), m_pImageArea(new QWidget(&m_owner)),
      m_pReadout(new QLineEdit(&m_owner))
{
    EXPECT_TRUE(m_root.isValid());
    EXPECT_EQ(g_parts, nullptr) << "one ConsoleParts at a time";
    g_parts = this;
    m_driveC = std::filesystem::path(m_root.path().toStdString()) / "drive_c";
    std::filesystem::create_directories(m_driveC);
    // Drive C is redirected, and the remembered save folder dropped, before `beforeStart` or any
    // page can touch a path.
    paths::setDriveCFolder(m_driveC);
    save_folder::forget();
    setApplicationTitle(QStringLiteral("Zelvar Master"));
    if (beforeStart)
        beforeStart();

    // What the main window's start-up does for these parts, in its order.
    m_link.m_nAcqMode = ACQ_NORMAL;
    m_pipeline.setCorrectionThread(true);
    m_pImageArea->resize(600, 600);
    m_view.Attach(m_pImageArea, m_pReadout);
    m_pipeline.setExposureShownHandler(
        [area = m_pImageArea](const std::optional<ExposureReading>& reading) {
            ExposureIndexLabel::of(area).showReading(reading);
        });
    m_setting.Create(&m_owner);
    m_acquisition.Create(&m_owner);
    m_calibration.Create(&m_owner);
    m_log.Attach(m_pLogList);
    const std::string audit = paths::toHostPath("C:\\DR_DATA\\Audit").string();
    // The trails are attached only when opening the log filled `m_pAuditLog`; otherwise the pages
    // run with no audit trail.
    EXPECT_TRUE(audit::AuditLog::open(audit, m_pAuditLog).ok());
    if (m_pAuditLog) {
        m_calibration.setAuditTrail(*m_pAuditLog);
        m_registerCommands.setAuditTrail(*m_pAuditLog);
    }
    // The receive buffer exists before the handler is registered, so the first delivered report
    // has somewhere to land.
    m_link.AllocateReceiveBuffer();
    m_module.NetworkCallback(&ConsoleParts::onEvent);
    // A frame is corrected and in place, and its raw file on disk and handed
    // on, when its delivery returns.
    m_module.setAfterDelivery([this] { m_pipeline.finishWrites(); });
    m_registerCommands.OnLoadValue();
}

ConsoleParts::~ConsoleParts()
{
    // Unhooking first means a later delivery finds no handler and returns 0, instead of reaching
    // parts being destroyed.
    m_module.NetworkCallback(nullptr);
    g_parts = nullptr;
}

int32_t ConsoleParts::onEvent(int32_t unitId, uint32_t eventCode, const void* payload, uint32_t,
                              uint32_t, uint32_t)
{
    if (g_parts == nullptr)
        return 0;
    // Only an image event with a payload reaches the pipeline, with the acquisition settings read
    // at that moment; its result goes back to the module, and every other event answers 0.
    if (eventCode == EV_IMAGE && payload != nullptr)
        return g_parts->m_pipeline.HandleImageReport(
            *static_cast<const ImageReport*>(payload),
            g_parts->m_acquisition.ReadAcquisitionSettings());
    // The pipeline drops its frame work before the connection control handles the lost unit.
    if (eventCode == EV_DISCONNECT) {
        g_parts->m_pipeline.LinkLost();
        g_parts->m_connection.HandleDisconnect(unitId);
    }
    return 0;
}

QString ConsoleParts::hostPath(const std::string& logicalPath) const
{
    return QString::fromStdString(paths::toHostPath(logicalPath).string());
}

QStringList ConsoleParts::logTexts() const
{
    QStringList texts;
    for (int row = 0; row < m_pLogList->rowCount(); ++row)
        texts << (m_pLogList->item(row, 1) ? m_pLogList->item(row, 1)->text() : QString());
    return texts;
}
