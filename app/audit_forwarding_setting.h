// Whether the audit log is forwarded to a syslog receiver
// (audit/syslog_forwarder.h): "C:\DR_DATA\Security.ini", section [Security],
//   AuditSyslogHost=logs.example   ; blank or missing: not forwarded
//   AuditSyslogPort=514            ; 1 to 65535
// A port outside that range turns forwarding off, with the reason in
// `problem`.
#pragma once

#include <optional>
#include <string>

#include "audit/syslog_forwarder.h"

std::optional<audit::SyslogForwarder::Options> auditForwardingSetting(std::string& problem);
