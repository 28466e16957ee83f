// detector_server.cpp - life cycle, connections and sessions of the virtual detector.
#include "detector_server.h"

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
#include <unistd.h>

namespace vd {

using namespace zelvar::wire;

namespace {

constexpr int kRefuseTimeoutMs = 500;

} // namespace

VirtualDetector::VirtualDetector(ServerOptions options) : m_options(std::move(options)) { }

VirtualDetector::~VirtualDetector()
{
    stop();
}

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
        if (error && !m_options.allowRemote && error->rfind("refusing", 0) == 0)
            *error += " (give --allow-remote to allow it)";
        return false;
    }
    m_stop.reset();
    m_acceptThread = std::thread(&VirtualDetector::acceptLoop, this);
    return true;
}

void VirtualDetector::stop()
{
    if (!m_acceptThread.joinable())
        return;
    m_stop.raise();
    dropConnection();
    m_acceptThread.join();
    if (m_sessionThread.joinable())
        m_sessionThread.join();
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

void VirtualDetector::armFault(Fault fault, int stallMs)
{
    std::lock_guard lock(m_mutex);
    m_armedFault = FaultPlan(fault, std::clamp(stallMs, 0, kMaxStallMs));
}

void VirtualDetector::dropConnection()
{
    std::lock_guard lock(m_mutex);
    if (m_sessionFd >= 0)
        ::shutdown(m_sessionFd, SHUT_RDWR);
}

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
    return s;
}

const FrameSynthesizer& VirtualDetector::synthesizer()
{
    std::call_once(m_synthOnce,
                   [this] { m_synth = std::make_unique<FrameSynthesizer>(m_options.seed); });
    return *m_synth;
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
    for (int fd; (fd = m_listener.accept(m_stop)) >= 0;) {
        // A console that has just left may still be winding down: give its
        // session a moment before refusing the newcomer as busy.
        for (int i = 0; i < kRefuseTimeoutMs / 10 && m_sessionActive && !m_stop.raised(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (m_sessionActive) {
            refuseBusy(fd); // one console at a time
            continue;
        }
        if (m_sessionThread.joinable())
            m_sessionThread.join();
        m_sessionActive = true;
        {
            std::lock_guard lock(m_mutex);
            m_sessionFd = fd;
        }
        m_sessionThread = std::thread(&VirtualDetector::session, this, fd);
    }
}

void VirtualDetector::refuseBusy(int fd)
{
    // Read the greeting first, so the answer is not lost to a reset of the
    // unread data, then refuse and close.
    std::uint8_t hello[kHeaderBytes + kHelloBytes];
    if (readExact(fd, hello, sizeof hello, kRefuseTimeoutMs)) {
        auto answer = makeHelloAck(kHelloBusy);
        sendAll(fd, answer.data(), answer.size());
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

bool VirtualDetector::readExact(int fd, std::uint8_t* data, std::size_t length, int timeoutMs)
{
    while (length > 0) {
        pollfd p[2] = {{fd, POLLIN, 0}, {m_stop.fd(), POLLIN, 0}};
        int r = ::poll(p, 2, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || m_stop.raised())
            return false;
        ssize_t n = ::recv(fd, data, length, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= std::size_t(n);
    }
    return true;
}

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

void VirtualDetector::session(int fd)
{
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    log("console connected");
    bool greeted = false;
    std::uint8_t header[kHeaderBytes];
    std::uint8_t payload[kSetNetworkBytes]; // the longest request
    while (!m_stop.raised()) {
        if (!readExact(fd, header, sizeof header))
            break;
        Header h = parseHeader(header);
        if (!headerValid(h, true)) {
            log("bad header (magic 0x%08X, type 0x%X, length %u): closing", h.magic, h.type,
                h.length);
            break;
        }
        static_assert(kHelloBytes <= sizeof payload && kSetConfigBytes <= sizeof payload);
        if (h.length > 0 && !readExact(fd, payload, h.length))
            break;
        if (!greeted) {
            if (h.type != kHello) {
                log("request before the greeting: closing");
                break;
            }
            auto product = getText(payload);
            auto revision = getText(payload + kTextBytes);
            std::int32_t result = kHelloAccepted;
            if (!product || *product != kProductTag)
                result = kHelloWrongProduct;
            else if (!revision || *revision != kRevision)
                result = kHelloWrongRevision;
            else if (getU32(payload + 2 * kTextBytes) != kProtocolVersion)
                result = kHelloWrongVersion;
            if (!sendMessage(fd, makeHelloAck(result)) || result != kHelloAccepted) {
                log("greeting refused (%d)", result);
                break;
            }
            greeted = true;
            continue;
        }
        if (!handleRequest(fd, h.type, payload))
            break;
    }
    {
        std::lock_guard lock(m_mutex);
        m_sessionFd = -1;
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    log("console gone");
    m_sessionActive = false;
}

} // namespace vd
