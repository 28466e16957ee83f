/*
 * Turns audit lines into RFC 5424 messages and delivers them over TCP from a worker thread.
 * forward() frames each message and pushes it onto a bounded queue under m_mutex. run() copies the
 * front, connects when there is no socket, sends, and pops only after the whole message went out,
 * so a failed send repeats the same line on a new connection. m_socket is set and cleared under
 * the mutex so the destructor can shut it down from another thread. Outages and drops are told
 * through m_report.
 */
#include "audit/syslog_forwarder.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace audit {

namespace {

constexpr int kAuthPriv = 10;
constexpr int kWarning = 4;
constexpr int kNotice = 5;
// RFC 5424 caps the host name field at 255 characters.
constexpr std::size_t kLongestHostName = 255;

// The buffer holds the 24 characters of "YYYY-MM-DDTHH:MM:SS.mmmZ"; the milliseconds are the
// nanoseconds truncated, so 999999999 ns gives ".999".
std::string rfc3339Now()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    ::gmtime_r(&now.tv_sec, &utc);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  now.tv_nsec / 1000000);
    return text;
}

std::string ownHostName()
{
    char name[kLongestHostName + 1] = {};
    // gethostname gets one byte less than the zeroed buffer, so a truncated name still ends in a
    // null; a failure or an empty name gives "-", the RFC 5424 nil value.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "-";
    std::string host(name);
    // A byte above 127 is negative for a signed char and caught by the first test, or caught by
    // the second when char is unsigned.
    for (char& c : host)
        if (c <= ' ' || c > '~')
            c = '-'; // printable US-ASCII only
    return host;
}

// Waits for `events` on `fd` until `deadline`; false on time-out or error.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    // The remaining time is recomputed after each EINTR, so the whole wait never passes the
    // deadline.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd one{fd, events, 0};
        const int ready = ::poll(&one, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        // POLLERR and POLLHUP count as ready, so the caller's getsockopt or send meets the error
        // itself; POLLNVAL, a descriptor that is not open, counts as failure.
        return ready > 0 && (one.revents & (events | POLLERR | POLLHUP)) != 0
            && (one.revents & POLLNVAL) == 0;
    }
}

} // namespace

std::string SyslogForwarder::message(std::string_view line, bool failure, std::string_view time,
                                     std::string_view hostName, int pid)
{
    // Priority is facility times 8 plus severity: a success gives 10*8+5 = 85, so the message
    // starts "<85>1 ", and a failure gives "<84>1 ".
    const int priority = kAuthPriv * 8 + (failure ? kWarning : kNotice);
    std::string text = "<" + std::to_string(priority) + ">1 " + std::string(time) + " "
        + std::string(hostName) + " zelvar-master " + std::to_string(pid) + " audit - ";
    text += line;
    return text;
}

SyslogForwarder::SyslogForwarder(Options options, Report report)
    : m_options(std::move(options)), m_report(std::move(report)), m_thread([this] { run(); })
{
}

SyslogForwarder::~SyslogForwarder()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock that the worker's waits and connectNow's check take, so none of them
        // misses it.
        m_bStop = true;
        // A send or connect under way returns at once.
        if (m_socket >= 0)
            ::shutdown(m_socket, SHUT_RDWR);
    }
    m_changed.notify_all();
    // The worker is joined before closeSocket and reportDrops, which touch the socket and drop
    // counters the worker uses too.
    m_thread.join();
    closeSocket();
    reportDrops(true);
}

void SyslogForwarder::forward(std::string_view line, bool failure)
{
    // Looked up once, on the first forward; the static's initialization is thread-safe.
    static const std::string hostName = ownHostName();
    const std::string text = message(line, failure, rfc3339Now(), hostName, int(::getpid()));
    // Octet counting: the length, a space, the message.
    std::string framed = std::to_string(text.size()) + " " + text;
    {
        std::lock_guard lock(m_mutex);
        // When full, the newest line is the one dropped; the waiting ones keep their order.
        if (m_queue.size() >= m_options.capacity) {
            ++m_dropped;
            return;
        }
        m_queue.push_back(std::move(framed));
    }
    m_changed.notify_one();
}

void SyslogForwarder::run()
{
    const std::string receiver = m_options.host + ":" + std::to_string(m_options.port);
    bool reachable = true; // until found otherwise: say so once per outage
    for (;;) {
        std::string next;
        {
            std::unique_lock lock(m_mutex);
            // The time-out wakes the loop every reportEvery even with nothing queued, so drops are
            // still reported.
            m_changed.wait_for(lock, m_options.reportEvery,
                               [this] { return m_bStop || !m_queue.empty(); });
            if (m_bStop)
                return;
            if (m_queue.empty()) {
                lock.unlock();
                reportDrops(false);
                continue;
            }
            // Copied, not popped: the line keeps its place in the queue, and counts against
            // capacity, until it is sent.
            next = m_queue.front();
        }
        reportDrops(false);
        const platform::Status connected =
            m_socket < 0 ? connectNow() : platform::Status::success();
        if (!connected.ok()) {
            if (reachable && m_report)
                m_report("Audit forwarding: the syslog receiver " + receiver
                         + " cannot be reached (" + connected.message() + "); lines wait, and past "
                         + std::to_string(m_options.capacity) + " are dropped");
            reachable = false;
            std::unique_lock lock(m_mutex);
            // Waits for the retry delay unless stopped; a stop is then seen at the top of the
            // loop.
            m_changed.wait_for(lock, m_options.retry, [this] { return m_bStop; });
            continue;
        }
        if (!sendAll(next)) {
            closeSocket(); // sent again on a new connection
            continue;
        }
        ++m_sent;
        if (!reachable && m_report)
            m_report("Audit forwarding: the syslog receiver " + receiver + " takes lines again");
        reachable = true;
        std::lock_guard lock(m_mutex);
        if (!m_queue.empty())
            m_queue.pop_front();
    }
}

platform::Status SyslogForwarder::connectNow()
{
    addrinfo hints{};
    // AF_UNSPEC lets both IPv4 and IPv6 results be tried, in the order getaddrinfo returns them.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(m_options.port);
    if (const int error = ::getaddrinfo(m_options.host.c_str(), port.c_str(), &hints, &found);
        error != 0)
        return platform::Status::failure(::gai_strerror(error));
    std::string why = "no address";
    for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
        const int fd =
            ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_bStop) {
                ::close(fd);
                break;
            }
            m_socket = fd; // known to the destructor from here on
        }
        const auto deadline = std::chrono::steady_clock::now() + m_options.timeout;
        int error = 0;
        socklen_t size = sizeof error;
        // The socket is non-blocking: connect either succeeds at once or gives EINPROGRESS, and
        // then the result is SO_ERROR once the socket turns writable before the deadline.
        if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0
            || (errno == EINPROGRESS && waitFor(fd, POLLOUT, deadline)
                && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)) {
            ::freeaddrinfo(found);
            return platform::Status::success();
        }
        // A non-zero SO_ERROR names the refusal; errno still EINPROGRESS means the wait ran out.
        why = error != 0 ? std::strerror(error)
                         : (errno == EINPROGRESS ? "no answer in time" : std::strerror(errno));
        closeSocket();
    }
    ::freeaddrinfo(found);
    return platform::Status::failure(why);
}

bool SyslogForwarder::sendAll(const std::string& bytes)
{
    // A receiver that closed its end would take this line into a dead
    // connection: found before sending, the line goes on a new one.
    pollfd peer{m_socket, POLLIN, 0};
    char byte = 0;
    // A peek returning 0 is the peer's end of stream and below 0 an error; a byte the receiver did
    // send stays unread.
    if (::poll(&peer, 1, 0) > 0 && ::recv(m_socket, &byte, 1, MSG_DONTWAIT | MSG_PEEK) <= 0)
        return false;
    // One deadline for the whole message, not for each send call.
    const auto deadline = std::chrono::steady_clock::now() + m_options.timeout;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put =
            ::send(m_socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (put > 0) {
            done += std::size_t(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)
            && waitFor(m_socket, POLLOUT, deadline))
            continue;
        return false; // closed, broken, or a receiver that stopped reading
    }
    return true;
}

void SyslogForwarder::closeSocket()
{
    std::lock_guard lock(m_mutex);
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}

void SyslogForwarder::reportDrops(bool force)
{
    const std::size_t dropped = m_dropped;
    const auto now = std::chrono::steady_clock::now();
    // Nothing is said when no new line was dropped or there is no report callback, nor, unless
    // forced, within reportEvery of the last report. Example: 7 dropped, 3 reported gives "4
    // line(s) dropped, 7 in all".
    if (dropped == m_droppedReported || !m_report
        || (!force && now - m_lastDropReport < m_options.reportEvery))
        return;
    m_report("Audit forwarding: " + std::to_string(dropped - m_droppedReported)
             + " line(s) dropped, " + std::to_string(dropped)
             + " in all (the syslog receiver is slow or absent; the audit log keeps them)");
    m_droppedReported = dropped;
    m_lastDropReport = now;
}

} // namespace audit
