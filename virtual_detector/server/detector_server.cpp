// detector_server.cpp - sessions, requests and frame sending of the virtual detector.
#include "detector_server.h"

#include "register_codecs.h"
#include "wire.h"

#include <arpa/inet.h>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace vd {

using namespace zelvar::wire;

namespace {

// Frames leave in the wire's byte order without conversion.
static_assert(std::endian::native == std::endian::little, "frames are sent as little-endian words");

constexpr double kGbitBytesPerSecond = 125e6;
constexpr int kRefuseTimeoutMs = 500;

} // namespace

const char* faultName(Fault fault)
{
    switch (fault) {
    case Fault::None:
        return "none";
    case Fault::DropMidFrame:
        return "drop-mid-frame";
    case Fault::FailTransfer:
        return "fail-transfer";
    case Fault::Malformed:
        return "malformed";
    case Fault::Stall:
        return "stall";
    }
    return "none";
}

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
    auto failWith = [&](const std::string& why) {
        if (error)
            *error = why;
        if (m_listenFd >= 0)
            ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    };
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_options.port);
    if (::inet_pton(AF_INET, m_options.address.c_str(), &address.sin_addr) != 1)
        return failWith("not an IPv4 address: " + m_options.address);
    bool loopback = (ntohl(address.sin_addr.s_addr) >> 24) == 127;
    if (!loopback && !m_options.allowRemote)
        return failWith("refusing to listen on non-loopback address " + m_options.address
                        + " (give --allow-remote to allow it)");

    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return failWith("socket failed");
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listenFd, 4) != 0)
        return failWith("cannot listen on " + m_options.address + ":"
                        + std::to_string(m_options.port));
    socklen_t length = sizeof address;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_stopping = false;
    m_acceptThread = std::thread(&VirtualDetector::acceptLoop, this);
    return true;
}

void VirtualDetector::stop()
{
    if (!m_acceptThread.joinable())
        return;
    m_stopping = true;
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(m_wakeFd, &one, sizeof one);
    dropConnection();
    m_acceptThread.join();
    if (m_sessionThread.joinable())
        m_sessionThread.join();
    ::close(m_listenFd);
    ::close(m_wakeFd);
    m_listenFd = m_wakeFd = -1;
}

void VirtualDetector::setScene(Scene scene)
{
    std::lock_guard lock(m_mutex);
    m_scene = scene;
}

void VirtualDetector::setDoseRate(double aduPerMs)
{
    std::lock_guard lock(m_mutex);
    m_doseRate = aduPerMs;
}

void VirtualDetector::armFault(Fault fault, int stallMs)
{
    std::lock_guard lock(m_mutex);
    m_fault = fault;
    m_stallMs = stallMs;
}

void VirtualDetector::dropConnection()
{
    std::lock_guard lock(m_mutex);
    if (m_sessionFd >= 0)
        ::shutdown(m_sessionFd, SHUT_RDWR);
}

std::string VirtualDetector::stateText() const
{
    std::lock_guard lock(m_mutex);
    std::ostringstream out;
    auto gateTiming = zelvar::decodeGateTiming(m_registers.words[2]);
    auto ready = zelvar::decodeReadyCommand(m_registers.readyCommand);
    out << "port=" << m_port << " seed=" << m_options.seed
        << " console=" << (m_sessionActive ? 1 : 0) << " frames=" << m_framesSent.load()
        << " scene=" << (m_scene == Scene::Phantom ? "phantom" : "empty")
        << " dose-rate=" << m_doseRate << " fault=" << faultName(m_fault);
    if (m_fault == Fault::Stall)
        out << ":" << m_stallMs;
    out << " expper=" << gateTiming.exposePeriod << " option=0x" << std::hex << m_registers.option
        << std::dec << " image-mode=" << (ready.imageMode == 1 ? "pattern" : "normal")
        << " pace-gbit=" << (m_options.paceGbit ? 1 : 0);
    return out.str();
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
    while (!m_stopping) {
        pollfd p[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            break;
        if (m_stopping)
            break;
        if (!(p[0].revents & POLLIN))
            continue;
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // A console that has just left may still be winding down: give its
        // session a moment before refusing the newcomer as busy.
        for (int i = 0; i < kRefuseTimeoutMs / 10 && m_sessionActive && !m_stopping; ++i)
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
        pollfd p[2] = {{fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        int r = ::poll(p, 2, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || m_stopping)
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
        if (m_stopping)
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
        pollfd p[2] = {{fd, POLLOUT, 0}, {m_wakeFd, POLLIN, 0}};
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
    while (!m_stopping) {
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

bool VirtualDetector::handleRequest(int fd, std::uint32_t type, const std::uint8_t* p)
{
    switch (type) {
    case kHello:
        log("second greeting: closing");
        return false;
    case kReset: {
        std::uint32_t gateMode;
        {
            std::lock_guard lock(m_mutex);
            m_registers.reset();
            gateMode = m_registers.words[0];
        }
        // When the read-out electronics come back from a reset, the detector
        // reports its gate mode of its own accord.
        return sendMessage(fd, makeAck(kReset, 0)) && sendMessage(fd, makeGateModeReport(gateMode));
    }
    case kGetConfig: {
        std::array<std::uint32_t, 9> words;
        {
            std::lock_guard lock(m_mutex);
            words = m_registers.configReport();
        }
        return sendMessage(fd, makeConfig(words));
    }
    case kSetConfig: {
        std::uint32_t option = getU32(p + 28);
        if (option > 0xFF)
            return sendMessage(fd, makeAck(kSetConfig, -1));
        {
            std::lock_guard lock(m_mutex);
            for (std::size_t i = 0; i < 7; ++i)
                m_registers.words[i] = getU32(p + 4 * i);
            m_registers.option = option;
        }
        return sendMessage(fd, makeAck(kSetConfig, 0));
    }
    case kReadyCommand: {
        std::uint32_t word = getU32(p);
        auto record = zelvar::decodeReadyCommand(word);
        bool startExposure = record.readyToStart == 1;
        // The start bit is a command, not a state: the register keeps the rest.
        record.readyToStart = 0;
        {
            std::lock_guard lock(m_mutex);
            m_registers.readyCommand = zelvar::encodeReadyCommand(record);
        }
        if (!sendMessage(fd, makeAck(kReadyCommand, 0)))
            return false;
        return !startExposure || sendFrame(fd);
    }
    case kSetNetwork: {
        NetworkSettings settings;
        auto address = getText(p), mask = getText(p + kTextBytes),
             gateway = getText(p + 2 * kTextBytes), dns = getText(p + 3 * kTextBytes);
        std::int32_t port = getI32(p + 4 * kTextBytes);
        bool valid = address && mask && gateway && dns && isDottedQuad(*address)
            && isDottedQuad(*mask) && isDottedQuad(*gateway) && isDottedQuad(*dns) && port > 0
            && port <= 65535;
        if (valid) {
            std::lock_guard lock(m_mutex);
            m_registers.network = {*address, *mask, *gateway, *dns, port};
        }
        return sendMessage(fd, makeAck(kSetNetwork, valid ? 0 : -1));
    }
    default:
        return false;
    }
}

bool VirtualDetector::waitStall(int fd, int stallMs)
{
    // Silent, but still watching for the console leaving and for stop().
    pollfd p[2] = {{fd, POLLRDHUP, 0}, {m_wakeFd, POLLIN, 0}};
    int r = ::poll(p, 2, stallMs > 0 ? stallMs : -1);
    return r == 0 && !m_stopping;
}

bool VirtualDetector::sendFrame(int fd)
{
    const FrameSynthesizer& synth = synthesizer();
    FrameRequest request;
    Fault fault;
    int stallMs;
    {
        std::lock_guard lock(m_mutex);
        request.frameNumber = m_frameCounter++;
        request.dark = (m_registers.option >> 6) & 1; // F6: no exposure
        request.exposurePeriodMs = zelvar::decodeGateTiming(m_registers.words[2]).exposePeriod;
        request.doseRate = m_doseRate;
        request.scene = m_scene;
        request.pattern = zelvar::decodeReadyCommand(m_registers.readyCommand).imageMode == 1;
        m_lastFrame = request;
        fault = m_fault;
        stallMs = m_stallMs;
        m_fault = Fault::None; // a fault is spent on one frame
    }
    m_frame.resize(kFramePixels);
    synth.synthesize(request, m_frame.data());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(m_frame.data());
    log("frame %u: dark=%d expper=%d pattern=%d fault=%s", request.frameNumber, int(request.dark),
        request.exposurePeriodMs, int(request.pattern), faultName(fault));

    if (!sendMessage(fd, makeFrameBegin(request.frameNumber)))
        return false;
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t sent = 0;
    for (int band = int(kBandCount) - 1; band >= 0; --band) {
        for (std::uint32_t offset = 0; offset < kBandBytes; offset += kMaxChunkBytes) {
            if (band == 4 && offset == 0) {
                if (fault == Fault::Malformed) {
                    std::uint8_t bad[kHeaderBytes];
                    writeHeader(bad, kFrameData, 64);
                    putU32(bad, ~kMagic);
                    // The console must drop the link now; the session ends with it.
                    sendAll(fd, bad, sizeof bad);
                    return false;
                }
                if (fault == Fault::Stall && !waitStall(fd, stallMs))
                    return false;
            }
            if (band == 3 && offset == 0 && fault == Fault::FailTransfer) {
                bool ok = sendMessage(fd, makeFrameEnd(request.frameNumber, 1));
                m_framesSent++;
                return ok;
            }
            if (band == 4 && offset >= kBandBytes / 2 && fault == Fault::DropMidFrame)
                return false;
            std::uint32_t length = std::min(kMaxChunkBytes, kBandBytes - offset);
            auto head = makeFrameDataHead(std::uint32_t(band), offset, length);
            const std::uint8_t* data = bytes + std::size_t(band) * kBandBytes + offset;
            if (!sendAll(fd, head.data(), head.size()) || !sendAll(fd, data, length))
                return false;
            sent += length;
            if (m_options.paceGbit)
                std::this_thread::sleep_until(
                    start
                    + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(sent / kGbitBytesPerSecond)));
        }
    }
    bool ok = sendMessage(fd, makeFrameEnd(request.frameNumber, 0));
    m_framesSent++;
    return ok;
}

} // namespace vd
