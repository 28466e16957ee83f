// The main window's audit trail: "C:\DR_DATA\Audit\audit.log", opened at
// start and handed to every subsystem that records events. When it cannot be
// opened the console still works, and says so in the event log.
#include <cstdio>

#include "app/audit_forwarding_setting.h"
#include "app/vela_audit.h"
#include "app/vela_dlg.h"
#include "platform/paths.h"

namespace {

constexpr const char* kAuditFolder = "C:\\DR_DATA\\Audit";

} // namespace

// Opens the audit log again for each call and records one event. An open or write failure is only
// printed. It does not change the command's exit status.
void auditCommandLine(std::string_view event, std::string_view object, std::string_view outcome)
{
    std::unique_ptr<audit::AuditLog> log;
    if (const platform::Status opened =
            audit::AuditLog::open(paths::toHostPath(kAuditFolder).string(), log);
        !opened.ok()) {
        std::fprintf(stderr, "vela: %s\n", opened.message().c_str());
        return;
    }
    // Command-line tasks are recorded under the administrator for both arguments.
    log->setUser(audit::kAdministrator, audit::kAdministrator);
    log->record(event, object, outcome);
    // `record` returns nothing, so its result is read back through `lastRecord`.
    if (const platform::Status recorded = log->lastRecord(); !recorded.ok())
        std::fprintf(stderr, "vela: %s\n", recorded.message().c_str());
}

void CVelaDlg::openAuditTrail()
{
    const std::string folder = paths::toHostPath(kAuditFolder).string();
    // On failure startup goes on. The problem is shown on stderr and in the window's event log.
    if (const platform::Status opened = audit::AuditLog::open(folder, m_pAuditLog); !opened.ok()) {
        std::fprintf(stderr, "vela: %s\n", opened.message().c_str());
        m_log.AddLog(QStringLiteral("Audit log unavailable: ")
                     + QString::fromStdString(opened.message()));
    }
    // Forwarding is set up before the subsystems get the trail and before the start event is
    // recorded.
    forwardAuditTrail();
    audit::Trail& trail = auditTrail();
    m_Login.setAuditTrail(trail);
    m_Calibration.setAuditTrail(trail);
    m_registerCommands.setAuditTrail(trail);
    m_export.setAuditTrail(trail);
    trail.record("console.started", "");
}

void CVelaDlg::forwardAuditTrail()
{
    std::string problem;
    // A problem text may come with or without options. It is logged either way. Nothing is
    // forwarded without options or without an open log.
    const auto options = auditForwardingSetting(problem);
    if (!problem.empty())
        m_log.AddLog(QString::fromStdString(problem));
    if (!options || !m_pAuditLog)
        return;
    // Told from the forwarding thread; the event log is the window's.
    m_pAuditForwarder =
        std::make_unique<audit::SyslogForwarder>(*options, [this](const std::string& text) {
            std::fprintf(stderr, "vela: %s\n", text.c_str());
            // The text is captured by value, so the queued call keeps its own copy after the
            // callback returns.
            QMetaObject::invokeMethod(
                this, [this, text] { m_log.AddLog(QString::fromStdString(text)); },
                Qt::QueuedConnection);
        });
    // Every line the log writes is handed to the forwarder, with its failure flag.
    m_pAuditLog->setTap([forwarder = m_pAuditForwarder.get()](std::string_view line, bool failure) {
        forwarder->forward(line, failure);
    });
    m_log.AddLog(QStringLiteral("Audit log forwarded to the syslog receiver ")
                 + QString::fromStdString(options->host) + QLatin1Char(':')
                 + QString::number(options->port));
}
