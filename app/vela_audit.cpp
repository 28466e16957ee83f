// The main window's audit trail: "C:\DR_DATA\Audit\audit.log", opened at
// start and handed to every subsystem that records events. When it cannot be
// opened the console still works, and says so in the event log.
#include <cstdio>

#include "app/vela_audit.h"
#include "app/vela_dlg.h"
#include "platform/paths.h"

namespace {

constexpr const char* kAuditFolder = "C:\\DR_DATA\\Audit";

} // namespace

void auditCommandLine(std::string_view event, std::string_view object, std::string_view outcome)
{
    std::unique_ptr<audit::AuditLog> log;
    if (const std::optional<std::string> error =
            audit::AuditLog::open(paths::toHostPath(kAuditFolder).string(), log)) {
        std::fprintf(stderr, "vela: %s\n", error->c_str());
        return;
    }
    log->setUser(audit::kAdministrator, audit::kAdministrator);
    log->record(event, object, outcome);
    if (const std::optional<std::string> error = log->lastError())
        std::fprintf(stderr, "vela: %s\n", error->c_str());
}

void CVelaDlg::openAuditTrail()
{
    const std::string folder = paths::toHostPath(kAuditFolder).string();
    if (const std::optional<std::string> error = audit::AuditLog::open(folder, m_pAuditLog)) {
        std::fprintf(stderr, "vela: %s\n", error->c_str());
        m_log.AddLog(QStringLiteral("Audit log unavailable: ") + QString::fromStdString(*error));
    }
    audit::Trail& trail = auditTrail();
    m_Login.setAuditTrail(trail);
    m_Calibration.setAuditTrail(trail);
    m_registerCommands.setAuditTrail(trail);
    m_export.setAuditTrail(trail);
    trail.record("console.started", "");
}
