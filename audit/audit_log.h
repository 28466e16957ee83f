// The console's audit log: "C:\DR_DATA\Audit\audit.log" (the caller maps the
// folder to a host path), one JSON object a line, chained by hashes
// (audit_chain.h), with the chain's newest hash in "audit.head" beside it.
//
// The folder is created 0700 and the files 0600 whatever the umask, and
// never exist with wider modes. Each line is appended and synced to the disk
// before record() returns, then the head file is replaced durably. Patient
// names never go in: callers pass UIDs, file names and accession numbers.
// Thread-safe: the GUI thread and the send queue's worker both record.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "audit/audit_trail.h"
#include "platform/status.h"

namespace audit {

constexpr const char* kLogName = "audit.log";

class AuditLog final : public Trail {
public:
    // Opens the log in `folder` (a host path), creating both when missing.
    // A log whose chain or head is found broken stays as it is, and an
    // "audit.broken" line recording why is appended before anything else,
    // so that the evidence survives the head being rewritten (verifyLog
    // then reports that break; the console records it only once).
    // On failure `log` is left as it was and the message names the file or
    // folder.
    static platform::Status open(const std::string& folder, std::unique_ptr<AuditLog>& log);
    ~AuditLog() override;
    AuditLog(const AuditLog&) = delete;
    AuditLog& operator=(const AuditLog&) = delete;

    // Who the following records are by (accounts to come: the role's name).
    void setUser(std::string_view user, std::string_view role) override;
    std::string role() const override;

    void record(std::string_view event, std::string_view object,
                std::string_view outcome = kSuccess) override;

    // Sees each line once it is written (without its line end), and whether
    // it records a failure: for forwarding (syslog_forwarder.h). Runs under
    // the log's lock, so it must only queue.
    using LineTap = std::function<void(std::string_view line, bool failure)>;
    void setTap(LineTap tap);

    // How the last record went: success, or why it could not be written.
    platform::Status lastRecord() const;
    const std::string& path() const { return m_path; }

private:
    AuditLog(std::string path, int fd);
    platform::Status append(std::string_view event, std::string_view object,
                            std::string_view outcome);

    const std::string m_path;
    const int m_fd;
    mutable std::mutex m_mutex; // guards everything below
    std::string m_user = "operator";
    std::string m_role = "operator";
    std::size_t m_seq = 0; // of the newest line
    std::string m_lastHash;
    off_t m_size = 0; // bytes of complete lines
    platform::Status m_lastRecord = platform::Status::success();
    LineTap m_tap;
};

} // namespace audit
