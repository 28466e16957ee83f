// unit.cpp - the receive thread of one detector link.
//
// The thread owns the reading side of the socket: it runs the greeting, turns
// the detector's messages into events, and receives frame data straight into
// the console's image buffer. It never holds a lock while it calls the
// handler, so the handler may call any module function, ZELVAR_Disconnect
// included, and may wait for another thread that does.
#include "unit.h"

#include "register_codecs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelvar {
namespace {

constexpr std::int32_t kConnectNoAnswer = ZELVAR_CONNECT_NO_ANSWER;
constexpr std::int32_t kConnectLinkLost = ZELVAR_CONNECT_LINK_LOST;
// The detector's refusals reach the console unchanged.
static_assert(wire::kHelloWrongProduct == ZELVAR_CONNECT_WRONG_PRODUCT
              && wire::kHelloWrongRevision == ZELVAR_CONNECT_WRONG_REVISION
              && wire::kHelloWrongVersion == ZELVAR_CONNECT_WRONG_VERSION
              && wire::kHelloBusy == ZELVAR_CONNECT_BUSY);
constexpr std::uint32_t kProgressStep = 1u << 20; // a progress report per MiB of frame
constexpr std::int32_t kTotalKiB = std::int32_t(wire::kFrameBytes / 1024); // 18432

using Clock = std::chrono::steady_clock;

int msUntil(Clock::time_point deadline)
{
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : int(left);
}

} // namespace

Unit::Unit(std::int32_t id, int fd, const LinkLimits& limits) : m_id(id), m_limits(limits), m_fd(fd)
{
}

Unit::~Unit()
{
    // The registry joins the thread before it lets go of a unit; a unit whose
    // thread is still joinable here was left by a shutdown from its own thread.
    if (m_thread.joinable())
        m_thread.detach();
    if (m_fd >= 0)
        ::close(m_fd);
}

void Unit::start(const std::shared_ptr<Unit>& unit, std::string productTag, std::string revision)
{
    unit->m_thread = std::thread([self = unit, productTag = std::move(productTag),
                                  revision = std::move(revision)]() mutable {
        self->run(std::move(productTag), std::move(revision));
    });
}

bool Unit::sendAll(const std::uint8_t* data, std::size_t length)
{
    // Called with m_sendMutex held.
    while (length > 0) {
        ssize_t n = ::send(m_fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A half-sent request leaves the stream unusable: end the link.
            ::shutdown(m_fd, SHUT_RDWR);
            return false;
        }
        data += n;
        length -= std::size_t(n);
    }
    return true;
}

int Unit::send(const wire::Message& message)
{
    return sendRequest(message, std::nullopt);
}

int Unit::sendReadyCommand(std::uint32_t word)
{
    return sendRequest(wire::makeReadyCommand(word), decodeReadyCommand(word).readyToStart == 1);
}

int Unit::sendConfig(const std::array<std::uint32_t, 7>& registerWords, std::uint32_t option)
{
    const int exposureMs = programmedExposureMs(
        registerWords[2], registerWords[3], registerWords[4], registerWords[5], registerWords[6]);
    return sendRequest(wire::makeSetConfig(registerWords, option), std::nullopt, exposureMs);
}

int Unit::sendRequest(const wire::Message& message, std::optional<bool> readyCommandStarts,
                      std::optional<int> configExposureMs)
{
    // A request made right after ZELVAR_Connect (the console's start-up
    // Initial) waits for the greeting to end rather than being lost: nothing
    // but Hello may go before the HelloAck. Bounded by the greeting's own
    // timeout; the receive thread never waits for a sender, so this ends.
    // It never waits for an event to be delivered: the greeting's outcome is
    // signalled before its EV_CONNECT goes out.
    {
        std::unique_lock lock(m_greetingMutex);
        m_greetingEnded.wait_for(lock, std::chrono::milliseconds(m_limits.greetingMs),
                                 [this] { return m_established.load() || m_ended.load(); });
    }
    if (!m_established.load() || m_ended.load())
        return -1;
    std::lock_guard lock(m_sendMutex);
    if (m_fd < 0)
        return -1;
    if (readyCommandStarts || configExposureMs) {
        // Queued before it goes out, so its acknowledgement always finds it.
        std::lock_guard ready(m_readyMutex);
        if (readyCommandStarts)
            m_readyCommandStarts.push_back(*readyCommandStarts);
        else
            m_configExposuresMs.push_back(*configExposureMs);
    }
    return sendAll(message.data(), message.size()) ? 0 : -1;
}

bool Unit::takeReadyCommandStart()
{
    std::lock_guard lock(m_readyMutex);
    if (m_readyCommandStarts.empty())
        return false; // an acknowledgement of nothing sent starts nothing
    bool start = m_readyCommandStarts.front();
    m_readyCommandStarts.pop_front();
    return start;
}

std::optional<int> Unit::takeConfigExposure()
{
    std::lock_guard lock(m_readyMutex);
    if (m_configExposuresMs.empty())
        return std::nullopt;
    const int exposureMs = m_configExposuresMs.front();
    m_configExposuresMs.pop_front();
    return exposureMs;
}

int Unit::exposureBoundMs() const
{
    if (m_programmedExposureMs < 0)
        return m_limits.exposureMs;
    return std::min<std::int64_t>(std::int64_t(m_programmedExposureMs) + m_limits.exposureMarginMs,
                                  m_limits.exposureMs);
}

void Unit::setBuffer(std::uint8_t* buffer)
{
    std::lock_guard lock(m_bufferMutex);
    if (buffer != m_buffer)
        ++m_bufferGeneration;
    m_buffer = buffer;
}

void Unit::shutdownLink()
{
    m_closing = true;
    {
        // Not m_sendMutex: a request blocked in a full socket holds it, and
        // the shutdown is what wakes it.
        std::lock_guard lock(m_fdMutex);
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
    }
    // Waits for a receive into the buffer that is under way (it does not block).
    setBuffer(nullptr);
}

int Unit::requestDisconnect()
{
    int result = 0;
    {
        std::lock_guard lock(m_endMutex);
        if (m_endDecided && !m_reportsDisconnect)
            result = -1; // the greeting failed: this unit is already gone
        else
            m_disconnectRequested = true;
    }
    shutdownLink();
    return result;
}

Unit::Received Unit::receive(void* to, std::uint32_t length, int timeoutMs, std::uint32_t& got)
{
    for (;;) {
        ssize_t n = ::recv(m_fd, to, length, MSG_DONTWAIT);
        if (n > 0) {
            got = std::uint32_t(n);
            return Received::Data;
        }
        if (n == 0)
            return Received::Closed;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return Received::Failed;
        pollfd p{m_fd, POLLIN, 0};
        int r = ::poll(&p, 1, timeoutMs);
        if (r == 0)
            return Received::TimedOut;
        if (r < 0 && errno != EINTR)
            return Received::Failed;
    }
}

Unit::Received Unit::receiveFrameBytes(std::uint32_t frameOffset, std::uint32_t length,
                                       int timeoutMs, Frame& frame, std::uint32_t& got)
{
    static thread_local std::uint8_t drain[64 * 1024];
    for (;;) {
        {
            // The lock is held only around a recv that does not wait, so
            // ZELVAR_Disconnect and ZELVAR_SetImageBuffer are never held up
            // by a silent detector.
            std::lock_guard lock(m_bufferMutex);
            if (!m_buffer || m_bufferGeneration != frame.bufferGeneration)
                frame.dropped = true;
            ssize_t n;
            if (frame.dropped) {
                n = ::recv(m_fd, drain, std::min<std::uint32_t>(length, sizeof drain),
                           MSG_DONTWAIT);
            } else {
                // The reader never asks past the frame, and the frame is shorter than the buffer.
                static_assert(wire::kFrameBytes <= ZELVAR_IMAGE_BUFFER_BYTES);
                if (std::uint64_t(frameOffset) + length > wire::kFrameBytes)
                    return Received::Failed;
                n = ::recv(m_fd, m_buffer + frameOffset, length, MSG_DONTWAIT);
            }
            if (n > 0) {
                got = std::uint32_t(n);
                return Received::Data;
            }
            if (n == 0)
                return Received::Closed;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return Received::Failed;
        }
        pollfd p{m_fd, POLLIN, 0};
        int r = ::poll(&p, 1, timeoutMs);
        if (r == 0)
            return Received::TimedOut;
        if (r < 0 && errno != EINTR)
            return Received::Failed;
    }
}

bool Unit::bufferKept(const Frame& frame)
{
    std::lock_guard lock(m_bufferMutex);
    return m_buffer && m_bufferGeneration == frame.bufferGeneration;
}

void Unit::reportImage(std::int32_t status, std::uint32_t frameBytes)
{
    // Counts are in KiB: 18432 for a frame, so count x 100 stays far inside 32 bits.
    std::int32_t kib = std::int32_t(frameBytes / 1024);
    ImageReport report{status, kTotalKiB, kib, 0, kib, 0};
    deliverEvent(m_id, EV_IMAGE, &report);
}

void Unit::reportTimeout(LinkDeadlines::Limit limit, const LinkDeadlines& deadlines) const
{
    switch (limit) {
    case LinkDeadlines::Limit::Message:
        std::fprintf(stderr, "zelvar_module: unit %d: a message left unfinished for %d ms\n", m_id,
                     m_limits.messageMs);
        break;
    case LinkDeadlines::Limit::Exposure:
        std::fprintf(stderr,
                     "zelvar_module: unit %d: no frame within %d ms of an acknowledged start\n",
                     m_id, deadlines.exposureBoundMs());
        break;
    case LinkDeadlines::Limit::Progress:
        std::fprintf(stderr, "zelvar_module: unit %d: frame slower than %u bytes in %d ms\n", m_id,
                     m_limits.progressBytes, m_limits.progressWindowMs);
        break;
    case LinkDeadlines::Limit::None:
        break;
    }
}

void Unit::run(std::string productTag, std::string revision)
{
    bool greetingSent;
    {
        std::lock_guard lock(m_sendMutex);
        wire::Message hello = wire::makeHello(productTag, revision);
        greetingSent = sendAll(hello.data(), hello.size());
    }
    if (!greetingSent) {
        finish(false, 0, kConnectLinkLost);
        return;
    }

    MessageReader reader;
    LinkDeadlines deadlines(m_limits);
    const auto greetingDeadline = Clock::now() + std::chrono::milliseconds(m_limits.greetingMs);
    Frame frame;

    for (;;) {
        // A closed unit stops at once, even with data still queued on the socket.
        if (m_closing.load()) {
            finish(reader.inFrame(), reader.frameBytes(), kConnectLinkLost);
            return;
        }
        const bool established = m_established.load();
        int timeoutMs = -1;
        LinkDeadlines::Limit limit = LinkDeadlines::Limit::None;
        if (established)
            limit = deadlines.next(Clock::now(), timeoutMs);
        else
            timeoutMs = msUntil(greetingDeadline);
        MessageReader::Need need = reader.need();
        std::uint32_t got = 0;
        Received received = need.toFrame
            ? receiveFrameBytes(need.frameOffset, need.length, timeoutMs, frame, got)
            : receive(need.scratch, need.length, timeoutMs, got);
        if (received != Received::Data) {
            if (received == Received::TimedOut && !established) {
                finish(false, 0, kConnectNoAnswer);
                return;
            }
            if (received == Received::TimedOut)
                reportTimeout(limit, deadlines);
            finish(reader.inFrame(), reader.frameBytes(), kConnectLinkLost);
            return;
        }

        const auto arrived = Clock::now();
        MessageReader::Result r = reader.advance(got);
        deadlines.received(got, reader.midMessage(), arrived);
        if (r.kind == MessageReader::Kind::Error) {
            std::fprintf(stderr, "zelvar_module: unit %d: %s\n", m_id, r.error);
            finish(reader.inFrame(), reader.frameBytes(), kConnectLinkLost);
            return;
        }
        if (r.kind == MessageReader::Kind::HelloAck && r.result != wire::kHelloAccepted) {
            finish(false, 0, r.result);
            return;
        }
        handle(r, frame, deadlines);
        deadlines.paused(Clock::now() - arrived);
    }
}

void Unit::handle(const MessageReader::Result& r, Frame& frame, LinkDeadlines& deadlines)
{
    switch (r.kind) {
    case MessageReader::Kind::None:
    case MessageReader::Kind::Error:
        break;
    case MessageReader::Kind::HelloAck: {
        {
            std::lock_guard lock(m_greetingMutex);
            m_established = true;
        }
        m_greetingEnded.notify_all();
        ConnectReport report{0};
        deliverEvent(m_id, EV_CONNECT, &report);
        break;
    }
    case MessageReader::Kind::Ack:
        // The console does not examine the results of its requests, but an
        // accepted start makes a frame due.
        if (r.requestType == wire::kReadyCommand && takeReadyCommandStart() && r.result == 0)
            deadlines.exposureStarted(Clock::now(), exposureBoundMs());
        // What bounds the next exposure: the registers as the detector now holds them.
        if (r.requestType == wire::kSetConfig) {
            const std::optional<int> exposureMs = takeConfigExposure();
            if (exposureMs && r.result == 0)
                m_programmedExposureMs = *exposureMs;
        }
        if (r.requestType == wire::kReset && r.result == 0)
            m_programmedExposureMs =
                programmedExposureMs(kDefaultGateTiming, kDefaultReadyTiming, kDefaultELTiming,
                                     kDefaultChargeTiming, kDefaultIRCustom);
        break;
    case MessageReader::Kind::Config: {
        m_programmedExposureMs =
            programmedExposureMs(r.words[2], r.words[3], r.words[4], r.words[5], r.words[7]);
        ConfigReport report{r.words[0], r.words[1], r.words[2], r.words[3], r.words[4],
                            r.words[5], r.words[6], r.words[7], r.words[8]};
        deliverEvent(m_id, EV_CONFIG, &report);
        break;
    }
    case MessageReader::Kind::GateModeReport: {
        GateModeRecord record = decodeGateMode(r.words[0]);
        deliverEvent(m_id, EV_GATEMODE, &record);
        break;
    }
    case MessageReader::Kind::FrameBegin: {
        deadlines.frameBegun(Clock::now());
        {
            std::lock_guard lock(m_bufferMutex);
            frame.bufferGeneration = m_bufferGeneration;
            frame.dropped = m_buffer == nullptr;
        }
        frame.nextProgress = kProgressStep;
        reportImage(ZELVAR_IMAGE_PROGRESS, 0);
        break;
    }
    case MessageReader::Kind::FrameData:
        if (!frame.dropped && r.frameBytes >= frame.nextProgress) {
            frame.nextProgress = (r.frameBytes / kProgressStep + 1) * kProgressStep;
            reportImage(ZELVAR_IMAGE_PROGRESS, r.frameBytes);
        }
        break;
    case MessageReader::Kind::BandComplete:
        frame.nextProgress = (r.frameBytes / kProgressStep + 1) * kProgressStep;
        if (!frame.dropped)
            reportImage(ZELVAR_IMAGE_PARTIAL, r.frameBytes);
        break;
    case MessageReader::Kind::FrameComplete:
        deadlines.frameEnded(Clock::now());
        // Every byte went into the buffer, and the console has not changed it
        // since the last one: the buffer it reads now holds the frame.
        if (frame.dropped || !bufferKept(frame)) {
            reportImage(ZELVAR_IMAGE_FAILED, r.frameBytes);
        } else {
            ImageReport report{ZELVAR_IMAGE_COMPLETE, kTotalKiB, kTotalKiB, 0, kTotalKiB, 0};
            deliverEvent(m_id, EV_IMAGE, &report);
        }
        break;
    case MessageReader::Kind::FrameFailed:
        deadlines.frameEnded(Clock::now());
        reportImage(ZELVAR_IMAGE_FAILED, r.frameBytes);
        break;
    }
}

void Unit::finish(bool frameUnderWay, std::uint32_t frameBytes, std::int32_t connectResult)
{
    const bool established = m_established.load();
    {
        // The shutdown first wakes a request blocked in the socket, which
        // then lets go of m_sendMutex.
        std::lock_guard lock(m_fdMutex);
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
    }
    {
        std::scoped_lock lock(m_sendMutex, m_fdMutex);
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    setBuffer(nullptr);
    bool reportDisconnect;
    {
        std::lock_guard lock(m_endMutex);
        m_endDecided = true;
        reportDisconnect = established || m_disconnectRequested;
        m_reportsDisconnect = reportDisconnect;
    }
    {
        std::lock_guard lock(m_greetingMutex);
        m_ended = true;
    }
    m_greetingEnded.notify_all();
    if (!established) {
        ConnectReport report{connectResult};
        deliverEvent(m_id, EV_CONNECT, &report);
    }
    if (frameUnderWay)
        reportImage(ZELVAR_IMAGE_LINK_LOST, frameBytes);
    if (reportDisconnect)
        deliverEvent(m_id, EV_DISCONNECT, nullptr);
    m_exited = true;
}

} // namespace zelvar
