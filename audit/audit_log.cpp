/*
 * Appends hash-chained JSON records to the audit log and keeps the head file in step. open
 * prepares an owner-only log, checks its existing text against the head, cuts off an incomplete
 * last line, and replays the complete lines to recover the next number and the last hash. If the
 * chain was broken and no record of that exists yet, open appends an "audit.broken" record. append
 * builds, writes and syncs each line under m_mutex, rolls it back on failure, and rewrites the
 * head. m_mutex guards the user, role, tap, last status and chain state.
 */
#include "audit/audit_log.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "audit/audit_chain.h"
#include "platform/durable_file.h"
#include "platform/owner_only_folder.h"

namespace audit {
namespace {

using platform::Status;

Status failed(const std::string& what, const std::string& path, int error)
{
    return Status::failure(what + " '" + path + "': " + std::strerror(error));
}

void appendJsonString(std::string& out, std::string_view text)
{
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
            out += escaped;
        } else {
            out += char(c);
        }
    }
    out += '"';
}

// The leading comma assumes a field is already present, which is the "seq" that append writes
// first.
void appendField(std::string& out, const char* name, std::string_view value)
{
    out += ",\"";
    out += name;
    out += "\":";
    appendJsonString(out, value);
}

// UTC with milliseconds: the log's lines sort and compare across time zones.
std::string utcNow()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds within the second: 1234 ms since the epoch gives 234, printed ".234".
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count()
        % 1000;
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(millis));
    return text;
}

} // namespace

Status AuditLog::open(const std::string& folder, std::unique_ptr<AuditLog>& log)
{
    // hashLine relies on libsodium, so it must be started before any line is hashed.
    if (::sodium_init() < 0)
        return Status::failure("cannot open the audit log: libsodium failed to start");
    if (Status created = files::createOwnerOnlyFolder(folder); !created.ok())
        return created;
    const std::string path = folder + "/" + kLogName;
    // Created 0600 (the umask can only narrow it); an older file is narrowed too.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed("cannot open the audit log", path, errno);
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)
        || ((status.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0)) {
        // A file that is not a regular one has no meaningful errno, so EINVAL is reported.
        const int error = S_ISREG(status.st_mode) ? errno : EINVAL;
        ::close(fd);
        return failed("cannot open the audit log", path, error);
    }
    std::unique_ptr<AuditLog> opened(new AuditLog(path, fd));

    // An unreadable log is treated as empty here.
    const std::string text = readWholeFile(path).value_or(std::string());
    const std::optional<std::string> head = readWholeFile(headPathOf(path));
    // A line cut short by a power cut was never recorded in the head: the
    // next line starts after the last complete one.
    const std::size_t complete = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
    const Verification found =
        verifyText(std::string_view(text).substr(0, complete), head ? &*head : nullptr);
    if (complete < text.size() && ::ftruncate(fd, off_t(complete)) != 0) {
        const int error = errno;
        // `opened` already owns fd, so returning here closes it through the destructor.
        return failed("cannot repair the audit log", path, error);
    }
    opened->m_size = off_t(complete);
    opened->m_lastHash = firstPreviousHash();
    std::size_t lineStart = 0;
    // m_seq and m_lastHash come from counting and hashing the complete lines, not from their "seq"
    // fields, so the next line continues after the last line present.
    for (std::size_t end = text.find('\n'); end != std::string::npos && end < complete;
         end = text.find('\n', lineStart)) {
        opened->m_lastHash = hashLine(std::string_view(text).substr(lineStart, end - lineStart));
        ++opened->m_seq;
        lineStart = end + 1;
    }
    // No log text and no head file means a first start, not a break.
    const bool freshLog = text.empty() && !head;
    // found.reason begins "line N:", which verifyText later reads back from the record's object. A
    // break already recorded is not recorded again at every start.
    if (!found.whole && !found.recorded && !freshLog)
        if (Status recorded = opened->append("audit.broken", found.reason, kFailure);
            !recorded.ok())
            return recorded;
    // A new log gets the head "0 000...0" at once, so a later check does not report the head file
    // as missing.
    if (freshLog)
        if (Status written = files::writeFileDurably(
                headPathOf(path), headText(0, firstPreviousHash()), files::FileAccess::OwnerOnly);
            !written.ok())
            return written;
    log = std::move(opened);
    return Status::success();
}

AuditLog::AuditLog(std::string path, int fd) : m_path(std::move(path)), m_fd(fd) { }

AuditLog::~AuditLog()
{
    ::close(m_fd);
}

void AuditLog::setUser(std::string_view user, std::string_view role)
{
    std::lock_guard lock(m_mutex);
    m_user = user;
    m_role = role;
}

std::string AuditLog::role() const
{
    std::lock_guard lock(m_mutex);
    return m_role;
}

// append takes m_mutex itself, so the lock here is taken only after append returns, to store its
// status.
void AuditLog::record(std::string_view event, std::string_view object, std::string_view outcome)
{
    Status recorded = append(event, object, outcome);
    std::lock_guard lock(m_mutex);
    m_lastRecord = std::move(recorded);
}

void AuditLog::setTap(LineTap tap)
{
    std::lock_guard lock(m_mutex);
    m_tap = std::move(tap);
}

Status AuditLog::lastRecord() const
{
    std::lock_guard lock(m_mutex);
    return m_lastRecord;
}

Status AuditLog::append(std::string_view event, std::string_view object, std::string_view outcome)
{
    std::lock_guard lock(m_mutex);
    // The whole line is built, written and taken into the chain under one lock, so concurrent
    // records get consecutive numbers and each links to the one before it.
    std::string line = "{\"seq\":" + std::to_string(m_seq + 1);
    appendField(line, "time", utcNow());
    appendField(line, "user", m_user);
    appendField(line, "role", m_role);
    appendField(line, "event", event);
    appendField(line, "object", object);
    appendField(line, "outcome", outcome);
    appendField(line, "prev", m_lastHash);
    line += '}';
    // The hash covers the line without its newline, as verifyText hashes it.
    const std::string hash = hashLine(line);
    line += '\n';

    std::size_t done = 0;
    int error = 0;
    // Short writes continue from where they stopped, EINTR is retried, and a write of 0 bytes is
    // taken as ENOSPC.
    while (done < line.size() && error == 0) {
        const ssize_t put = ::write(m_fd, line.data() + done, line.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            error = put < 0 ? errno : ENOSPC;
        else
            done += std::size_t(put);
    }
    // The line reaches the disk before the head names it.
    if (error == 0 && ::fdatasync(m_fd) != 0)
        error = errno;
    if (error != 0) {
        // No half line stays behind to break the chain for the next one.
        const int dropped = ::ftruncate(m_fd, m_size);
        (void)dropped;
        return failed("cannot write the audit log", m_path, error);
    }
    m_size += off_t(line.size());
    ++m_seq;
    m_lastHash = hash;
    // The tap sees the line without its newline, together with whether the outcome is a failure.
    if (m_tap)
        m_tap(std::string_view(line).substr(0, line.size() - 1), outcome == kFailure);
    // The head is rewritten after every line, and its write status becomes the result of append.
    return files::writeFileDurably(headPathOf(m_path), headText(m_seq, m_lastHash),
                                   files::FileAccess::OwnerOnly);
}

} // namespace audit
