/*
 * Reads the syslog forwarding settings from the security settings file. A blank host means no
 * forwarding. A port outside 1 to 65535 also means no forwarding, and in that case the reason is
 * written into `problem`.
 */
#include "app/audit_forwarding_setting.h"

#include "app/idle_lock_setting.h"
#include "platform/profile.h"

std::optional<audit::SyslogForwarder::Options> auditForwardingSetting(std::string& problem)
{
    audit::SyslogForwarder::Options options;
    options.host = profile::getString(kSecuritySettingsPath, "Security", "AuditSyslogHost", "");
    // A blank or missing host returns nothing and leaves `problem` untouched, so the caller can
    // tell "off by choice" from "off by error".
    if (options.host.empty())
        return std::nullopt;
    // A missing key falls back to the port `options` already holds, so only a value actually
    // written in the file can be refused.
    const int port =
        profile::getInt(kSecuritySettingsPath, "Security", "AuditSyslogPort", options.port);
    // The range is checked on the int before narrowing. Otherwise 70000 would wrap to 4464 in the
    // uint16_t and forward to a wrong port without a word.
    if (port < 1 || port > 65535) {
        problem = "[Security] AuditSyslogPort=" + std::to_string(port) + " in "
            + kSecuritySettingsPath + " is not a port (1 to 65535); the audit log is not forwarded";
        return std::nullopt;
    }
    options.port = static_cast<std::uint16_t>(port);
    return options;
}
