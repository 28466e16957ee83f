// frame_sender.cpp - how the virtual detector sends a frame, and the faults it injects.
#include "detector_server.h"

#include "physical_panel.h"
#include "register_codecs.h"
#include "wire.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <memory>
#include <poll.h>
#include <thread>
#include <utility>

namespace vd {

using namespace zelvar::wire;

namespace {

// Frames leave in the wire's byte order without conversion.
static_assert(std::endian::native == std::endian::little, "frames are sent as little-endian words");

constexpr double kGbitBytesPerSecond = 125e6;

// Holds the sender back to a 1 Gbit/s link when asked to.
class Pacer {
public:
    explicit Pacer(bool enabled) : m_enabled(enabled) { }
    void sent(std::uint64_t bytes)
    {
        m_sent += bytes;
        if (m_enabled)
            std::this_thread::sleep_until(
                m_start
                + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(double(m_sent) / kGbitBytesPerSecond)));
    }

private:
    bool m_enabled;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::uint64_t m_sent = 0;
};

} // namespace

FrameRequest VirtualDetector::requestLocked(std::uint32_t sequence) const
{
    FrameRequest request;
    request.frameNumber = m_options.noiseCycle > 0 ? sequence % m_options.noiseCycle : sequence;
    request.dark = (m_registers.option >> 6) & 1; // F6: no exposure
    request.exposurePeriodMs = zelvar::decodeGateTiming(m_registers.words[2]).exposePeriod;
    request.doseRate = m_doseRate;
    request.scene = m_scene;
    request.pattern = zelvar::decodeReadyCommand(m_registers.readyCommand).imageMode == 1;
    request.model = m_model;
    request.lagFraction = m_lagFraction;
    request.previousKermaUGy = m_previousKerma;
    request.previousScene = m_previousScene;
    return request;
}

bool VirtualDetector::sendFrame(int fd)
{
    const auto readyAt = std::chrono::steady_clock::now();
    FrameAhead& ahead = frameAhead();
    FrameRequest request;
    FrameRequest next; // what the next ready command asks for, if nothing changes before it
    FaultPlan plan;
    std::uint32_t sequence = 0; // on the wire: counts every frame, whatever its noise
    {
        std::lock_guard lock(m_mutex);
        sequence = m_frameCounter++;
        request = requestLocked(sequence);
        m_previousKerma =
            request.dark ? 0.0 : kermaForExposure(request.exposurePeriodMs, request.doseRate);
        m_previousScene = request.scene;
        m_lastFrame = request;
        plan = std::exchange(m_armedFault, FaultPlan()); // a fault is spent on one frame
        next = requestLocked(m_frameCounter);
    }
    const std::shared_ptr<const FrameAhead::Pixels> frame = ahead.take(request);
    ahead.foresee(next);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame->data());
    log("frame %u (noise %u): dark=%d expper=%d pattern=%d fault=%s", sequence, request.frameNumber,
        int(request.dark), request.exposurePeriodMs, int(request.pattern), faultName(plan.fault()));

    if (m_options.paceExposure && request.exposurePeriodMs > 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                              readyAt + std::chrono::milliseconds(request.exposurePeriodMs)
                              - std::chrono::steady_clock::now())
                              .count();
        if (left > 0 && !waitStall(fd, int(left)))
            return false;
    }
    if (plan.stallsBeforeFrame() && !waitStall(fd, plan.stallMs()))
        return false;
    if (!sendMessage(fd, makeFrameBegin(sequence)))
        return false;
    Pacer pacer(m_options.paceGbit);
    for (int band = int(kBandCount) - 1; band >= 0; --band) {
        for (std::uint32_t offset = 0; offset < kBandBytes; offset += kMaxChunkBytes) {
            if (FaultStep step = plan.before(std::uint32_t(band), offset);
                step != FaultStep::Continue) {
                AfterFault after = injectFault(fd, step, plan, sequence);
                if (after != AfterFault::ContinueFrame)
                    return after == AfterFault::FrameGivenUp;
            }
            const std::uint32_t length = std::min(kMaxChunkBytes, kBandBytes - offset);
            const std::uint8_t* data = bytes + std::size_t(band) * kBandBytes + offset;
            auto head = makeFrameDataHead(std::uint32_t(band), offset, length);
            if (!sendAll(fd, head.data(), head.size()) || !sendAll(fd, data, length))
                return false;
            pacer.sent(length);
        }
    }
    // Counted before its end goes out, so that a console that has read the
    // end finds it counted.
    m_framesSent++;
    return sendMessage(fd, makeFrameEnd(sequence, 0));
}

VirtualDetector::AfterFault VirtualDetector::injectFault(int fd, FaultStep step,
                                                         const FaultPlan& plan,
                                                         std::uint32_t frameNumber)
{
    switch (step) {
    case FaultStep::Continue:
        return AfterFault::ContinueFrame;
    case FaultStep::Stall:
        return waitStall(fd, plan.stallMs()) ? AfterFault::ContinueFrame : AfterFault::SessionOver;
    case FaultStep::SendMalformed: {
        std::uint8_t bad[kHeaderBytes];
        writeHeader(bad, kFrameData, 64);
        putU32(bad, ~kMagic);
        // The console must drop the link now; the session ends with it.
        sendAll(fd, bad, sizeof bad);
        return AfterFault::SessionOver;
    }
    case FaultStep::GiveUpFrame: {
        m_framesSent++; // before the end goes out, as for a whole frame
        return sendMessage(fd, makeFrameEnd(frameNumber, 1)) ? AfterFault::FrameGivenUp
                                                             : AfterFault::SessionOver;
    }
    case FaultStep::CloseConnection:
        return AfterFault::SessionOver;
    }
    return AfterFault::SessionOver;
}

bool VirtualDetector::waitStall(int fd, int stallMs)
{
    // Silent, but still watching for the console leaving and for stop().
    pollfd p[2] = {{fd, POLLRDHUP, 0}, {m_stop.fd(), POLLIN, 0}};
    int r = ::poll(p, 2, stallMs > 0 ? stallMs : -1);
    return r == 0 && !m_stop.raised();
}

} // namespace vd
