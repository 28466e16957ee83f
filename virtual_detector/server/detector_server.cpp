// detector_server.cpp - life cycle, connections and sessions of the virtual detector.
#include "detector_server.h"

#include "physical_panel.h"

#include "register_codecs.h"
#include "wire.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace vd {

using namespace zelvar::wire;

namespace {

// A console that has just left may still be winding down when it connects
// again: its newcomer waits this long for the old session before being refused.
constexpr int kLeavingConsoleGraceMs = 500;

} // namespace

VirtualDetector::VirtualDetector(ServerOptions options) : m_options(std::move(options)) { }

VirtualDetector::~VirtualDetector()
{
    stop();
}

// Writes nothing unless verbose is set; each message is one prefixed line on stderr.
void VirtualDetector::log(const char* format, ...) const
{
    if (!m_options.verbose)
        return;
    va_list args;
    va_start(args, format);
    std::fputs("virtual-detector: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

bool VirtualDetector::start(std::string* error)
{
    if (!m_stop.valid()) {
        if (error)
            *error = "cannot create an event descriptor";
        return false;
    }
    if (!m_listener.open(m_options.address, m_options.port, m_options.allowRemote, error)) {
        // An rfind at position 0 is a starts-with test. A message starting "refusing" gets the
        // hint, unless remote addresses were already allowed.
        if (error && !m_options.allowRemote && error->rfind("refusing", 0) == 0)
            *error += " (give --allow-remote to allow it)";
        return false;
    }
    // Clears a signal left by an earlier stop().
    m_stop.reset();
    m_acceptThread = std::thread(&VirtualDetector::acceptLoop, this);
    return true;
}

// Joins the accept thread before the connection threads, so no new connection thread starts. Each
// connection's socket is closed only after its thread is joined. The joinable test makes a second
// call return at once.
void VirtualDetector::stop()
{
    if (!m_acceptThread.joinable())
        return;
    m_stop.raise();
    {
        std::lock_guard lock(m_mutex); // a claimConsole() between test and wait sees the signal
    }
    // Wakes a claimConsole() that is waiting out its grace, so it sees the stop and refuses at
    // once.
    m_consoleLeft.notify_all();
    m_acceptThread.join();
    for (Connection& connection : m_connections) {
        connection.thread.join();
        ::close(connection.state->fd);
    }
    m_connections.clear();
    m_listener.close();
}

void VirtualDetector::setScene(Scene scene)
{
    std::lock_guard lock(m_mutex);
    m_scene = scene;
}

void VirtualDetector::setDoseRate(double aduPerMs)
{
    std::lock_guard lock(m_mutex);
    m_doseRate = roundDoseRate(aduPerMs);
}

void VirtualDetector::setModel(PanelModel model)
{
    std::lock_guard lock(m_mutex);
    m_model = model;
}

void VirtualDetector::setLagFraction(double fraction)
{
    std::lock_guard lock(m_mutex);
    m_lagFraction = std::clamp(fraction, 0.0, kMaxLagFraction);
}

void VirtualDetector::armFault(Fault fault, int stallMs)
{
    std::lock_guard lock(m_mutex);
    // Replaces any fault armed before.
    m_armedFault = FaultPlan(fault, std::clamp(stallMs, 0, kMaxStallMs));
}

// Shuts the socket down rather than closing it: the session's reads fail and its thread ends,
// while the descriptor stays open until the accept thread joins that thread. releaseConsole clears
// m_sessionFd under the same lock, so the descriptor seen here is still the session's.
void VirtualDetector::dropConnection()
{
    std::lock_guard lock(m_mutex);
    if (m_sessionFd >= 0)
        ::shutdown(m_sessionFd, SHUT_RDWR);
}

// Taken under one lock, so all fields come from the same moment.
DetectorState VirtualDetector::state() const
{
    std::lock_guard lock(m_mutex);
    DetectorState s;
    s.port = port();
    s.seed = m_options.seed;
    s.consoleConnected = m_sessionActive;
    s.framesSent = m_framesSent;
    s.scene = m_scene;
    s.doseRate = m_doseRate;
    s.fault = m_armedFault.fault();
    s.stallMs = m_armedFault.stallMs();
    s.exposePeriodMs = zelvar::decodeGateTiming(m_registers.words[2]).exposePeriod;
    s.option = m_registers.option;
    s.patternMode = zelvar::decodeReadyCommand(m_registers.readyCommand).imageMode == 1;
    s.paceGbit = m_options.paceGbit;
    s.model = m_model;
    s.kermaUGy = kermaForExposure(s.exposePeriodMs, m_doseRate);
    s.lagFraction = m_lagFraction;
    return s;
}

const FrameSynthesizer& VirtualDetector::synthesizer()
{
    frameAhead(); // makes the synthesizer with it
    return *m_synth;
}

FrameAhead& VirtualDetector::frameAhead()
{
    // call_once makes the first caller, from any thread, build both objects exactly once. Example:
    // noiseCycle 4 keeps 5 frames, and 0 keeps 2.
    std::call_once(m_synthOnce, [this] {
        m_synth = std::make_unique<FrameSynthesizer>(m_options.seed);
        // Without a cycle: the frame being sent and the next. With one: the
        // whole cycle, so that its frames are made once.
        const std::size_t keep =
            m_options.noiseCycle > 0 ? std::size_t(m_options.noiseCycle) + 1 : 2;
        m_ahead = std::make_unique<FrameAhead>(*m_synth, keep);
    });
    return *m_ahead;
}

RegisterStore VirtualDetector::registers() const
{
    std::lock_guard lock(m_mutex);
    return m_registers;
}

std::optional<FrameRequest> VirtualDetector::lastFrame() const
{
    std::lock_guard lock(m_mutex);
    return m_lastFrame;
}

void VirtualDetector::acceptLoop()
{
    // The loop ends on the first negative accept result. Finished connections are reaped first, so
    // they hold no place.
    for (int fd; (fd = m_listener.accept(m_stop)) >= 0;) {
        reapConnections();
        if (!makeRoom()) {
            log("%zu connections already: closing a new one", m_connections.size());
            ::close(fd);
            continue;
        }
        // Shared by the thread and the list, so the state lives as long as either holds it. done
        // tells reapConnections that the thread has returned.
        auto state = std::make_shared<ConnectionState>(fd);
        try {
            m_connections.push_back({std::thread([this, state] {
                                         serveConnection(*state);
                                         state->done = true;
                                     }),
                                     state});
        } catch (const std::system_error&) {
            log("cannot start a thread: closing a new connection");
            ::close(fd);
        }
    }
}

// Joins each connection whose thread has returned, then closes its socket. The join comes first so
// the number is never closed while still in use.
void VirtualDetector::reapConnections()
{
    std::erase_if(m_connections, [](Connection& connection) {
        if (!connection.state->done)
            return false;
        connection.thread.join();
        ::close(connection.state->fd);
        return true;
    });
}

// With fewer than kMaxConnections serving, a newcomer simply fits. At the limit, the oldest
// connection that has sent no byte is shut down and marked evicted to make its place. With no such
// connection, or with 2 × kMaxConnections threads, the newcomer is refused.
bool VirtualDetector::makeRoom()
{
    // Connections given way end at once; they count only towards the
    // threads, which may reach twice the places while they wind down.
    std::size_t serving = 0;
    for (const Connection& connection : m_connections) {
        std::lock_guard lock(connection.state->mutex);
        serving += connection.state->evicted ? 0 : 1;
    }
    if (m_connections.size() >= 2 * kMaxConnections)
        return false;
    if (serving < kMaxConnections)
        return true;
    for (Connection& connection : m_connections) { // oldest first
        ConnectionState& state = *connection.state;
        std::lock_guard lock(state.mutex);
        // evicted is set under the connection's mutex, which awaitGreeting also takes when it
        // clears quiet. So a connection is either evicted while still silent or keeps its place.
        if (state.quiet && !state.evicted) {
            state.evicted = true;
            ::shutdown(state.fd, SHUT_RDWR);
            log("making room: closing a connection that has sent nothing");
            return true;
        }
    }
    return false;
}

void VirtualDetector::serveConnection(ConnectionState& connection)
{
    const int fd = connection.fd;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (std::optional<std::int32_t> greeting = awaitGreeting(connection)) {
        // Only an accepted greeting tries for the console. It is answered busy when another
        // console stays past the grace or the detector is stopping; other greetings get their own
        // refusal code.
        const bool console = *greeting == kHelloAccepted && claimConsole(fd);
        const std::int32_t result =
            *greeting == kHelloAccepted && !console ? kHelloBusy : *greeting;
        const bool answered = sendMessage(fd, makeHelloAck(result));
        if (console) {
            if (answered)
                session(fd);
            // Released whenever it was claimed, even if the answer could not be sent.
            releaseConsole();
        } else {
            log("greeting refused (%d)", result);
        }
    }
    // Nothing may follow a refusal; the peer reads the answer, then the end.
    // The accept thread closes the socket once this thread is joined, so that
    // it never shuts down a number that has since been given to another.
    ::shutdown(fd, SHUT_RDWR);
}

// Returns the result code to answer with, or nothing when the connection is to close without an
// answer.
std::optional<std::int32_t> VirtualDetector::awaitGreeting(ConnectionState& connection)
{
    // The whole Hello within the time-out: a connection that says nothing,
    // or stops halfway, is closed.
    const int fd = connection.fd;
    const Deadline deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.greetingTimeoutMs);
    std::uint8_t header[kHeaderBytes];
    std::uint8_t payload[kHelloBytes];
    // Its first byte makes it a greeting under way, which no newcomer displaces.
    const bool spoke = readExact(fd, header, 1, deadline);
    {
        // The first byte is read alone, so quiet is cleared as soon as the peer speaks. If
        // makeRoom evicted the connection meanwhile, its read has failed and it closes silently.
        std::lock_guard lock(connection.mutex);
        connection.quiet = false;
        if (connection.evicted)
            return std::nullopt;
    }
    if (!spoke || !readExact(fd, header + 1, sizeof header - 1, deadline)) {
        log("no greeting: closing");
        return std::nullopt;
    }
    Header h = parseHeader(header);
    if (!headerValid(h, true) || h.type != kHello) {
        log("not a greeting (magic 0x%08X, type 0x%X, length %u): closing", h.magic, h.type,
            h.length);
        return std::nullopt;
    }
    if (!readExact(fd, payload, sizeof payload, deadline)) {
        log("greeting cut short: closing");
        return std::nullopt;
    }
    auto product = getText(payload);
    auto revision = getText(payload + kTextBytes);
    // Checked in the order product, revision, version; the first mismatch decides the code.
    if (!product || *product != kProductTag)
        return kHelloWrongProduct;
    if (!revision || *revision != kRevision)
        return kHelloWrongRevision;
    if (getU32(payload + 2 * kTextBytes) != kProtocolVersion)
        return kHelloWrongVersion;
    return kHelloAccepted;
}

// Waits up to kLeavingConsoleGraceMs for the session to end or for stop. The test after the wait
// is needed because the wait may time out with the console still held.
bool VirtualDetector::claimConsole(int fd)
{
    std::unique_lock lock(m_mutex);
    m_consoleLeft.wait_for(lock, std::chrono::milliseconds(kLeavingConsoleGraceMs),
                           [this] { return m_sessionFd < 0 || m_stop.raised(); });
    if (m_sessionFd >= 0 || m_stop.raised())
        return false;
    m_sessionFd = fd;
    m_sessionActive = true;
    return true;
}

void VirtualDetector::releaseConsole()
{
    {
        std::lock_guard lock(m_mutex);
        m_sessionFd = -1;
        m_sessionActive = false;
    }
    // Notified after unlocking, so a woken claimConsole can take the lock at once.
    m_consoleLeft.notify_all();
}

// Without a deadline it waits until data arrives, stop is raised or the peer fails. The remaining
// time is rounded up by 1 ms and capped at 2^30 to fit an int. Less than 1 ms left truncates to 0
// and counts as expired.
bool VirtualDetector::readExact(int fd, std::uint8_t* data, std::size_t length, Deadline deadline)
{
    using namespace std::chrono;
    while (length > 0) {
        int timeoutMs = -1;
        if (deadline) {
            auto left = duration_cast<milliseconds>(*deadline - steady_clock::now()).count();
            if (left <= 0)
                return false;
            timeoutMs = int(std::min<std::int64_t>(left + 1, 1 << 30));
        }
        pollfd p[2] = {{fd, POLLIN, 0}, {m_stop.fd(), POLLIN, 0}};
        int r = ::poll(p, 2, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || m_stop.raised())
            return false;
        if (r == 0)
            continue; // the deadline decides
        ssize_t n = ::recv(fd, data, length, MSG_DONTWAIT);
        // Poll may report the socket readable and recv still find nothing; that case is retried. A
        // recv of 0 means the peer closed.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= std::size_t(n);
    }
    return true;
}

// Has no time-out: only stop or a send error ends it. On would-block it polls for room or for the
// stop event.
bool VirtualDetector::sendAll(int fd, const std::uint8_t* data, std::size_t length)
{
    while (length > 0) {
        if (m_stop.raised())
            return false;
        ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            length -= std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;
        pollfd p[2] = {{fd, POLLOUT, 0}, {m_stop.fd(), POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            return false;
    }
    return true;
}

// Reads a header, then exactly h.length payload bytes, into one buffer sized for the longest
// request. There is no deadline, so it waits for the console indefinitely. It ends on stop, a bad
// header, a failed read, or handleRequest returning false.
void VirtualDetector::session(int fd)
{
    log("console connected");
    std::uint8_t header[kHeaderBytes];
    std::uint8_t payload[kSetNetworkBytes]; // the longest request
    static_assert(kHelloBytes <= sizeof payload && kSetConfigBytes <= sizeof payload);
    while (!m_stop.raised()) {
        if (!readExact(fd, header, sizeof header))
            break;
        Header h = parseHeader(header);
        if (!headerValid(h, true)) {
            log("bad header (magic 0x%08X, type 0x%X, length %u): closing", h.magic, h.type,
                h.length);
            break;
        }
        if (h.length > 0 && !readExact(fd, payload, h.length))
            break;
        if (!handleRequest(fd, h.type, payload))
            break;
    }
    log("console gone");
}

} // namespace vd
