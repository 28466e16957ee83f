// message_reader.cpp - checks and decodes the detector's messages (see PROTOCOL.md).
#include "message_reader.h"

namespace zelvar {

using namespace wire;

// Gives the caller the destination for the next read. In the header, payload and frame-data-head
// states the bytes go into scratch after the m_have bytes already read, and the length is whatever
// remains of that part. In FrameData the bytes go straight into the frame at m_band * kBandBytes +
// m_bandBytes. For example, in band 5 with 1000 bytes already received, that offset is five whole
// bands plus 1000.
MessageReader::Need MessageReader::need()
{
    switch (m_state) {
    case State::Header:
        return {false, m_scratch.data() + m_have, 0, std::uint32_t(kHeaderBytes) - m_have};
    case State::Payload:
        return {false, m_scratch.data() + m_have, 0, m_header.length - m_have};
    case State::FrameDataHead:
        return {false, m_scratch.data() + m_have, 0, kFrameDataHeaderBytes - m_have};
    case State::FrameData:
        return {true, nullptr, m_band * kBandBytes + m_bandBytes, m_chunkLeft};
    case State::Failed:
        break;
    }
    // In the Failed state it still asks for one byte, so the length never drops to 0. advance()
    // rejects any count in that state anyway.
    return {false, m_scratch.data(), 0, 1};
}

// Failed is final. Every later advance() returns Error, and need() asks for a single byte.
MessageReader::Result MessageReader::fail(const char* why)
{
    m_state = State::Failed;
    Result r;
    r.kind = Kind::Error;
    r.error = why;
    return r;
}

MessageReader::Result MessageReader::advance(std::uint32_t n)
{
    if (m_state == State::Failed)
        return fail("reader already failed");
    // The count is checked against need() before any state changes. Because need() always asks for
    // at least 1 byte, a count of 0 is also rejected here.
    if (n == 0 || n > need().length)
        return fail("more bytes than asked for");

    switch (m_state) {
    case State::Header:
        m_have += n;
        return m_have < kHeaderBytes ? Result{} : finishHeader();
    case State::Payload:
        m_have += n;
        return m_have < m_header.length ? Result{} : finishPayload();
    case State::FrameDataHead:
        m_have += n;
        return m_have < kFrameDataHeaderBytes ? Result{} : finishFrameDataHead();
    case State::FrameData: {
        // Once a chunk ends, the reader goes back to Header for the next message. A chunk that
        // completes its band also reports BandComplete.
        m_chunkLeft -= n;
        m_bandBytes += n;
        m_frameBytes += n;
        Result r;
        r.kind = Kind::FrameData;
        r.frameBytes = m_frameBytes;
        if (m_chunkLeft > 0)
            return r;
        m_state = State::Header;
        m_have = 0;
        if (m_bandBytes < kBandBytes)
            return r;
        // A chunk never runs past its band, so a band always ends with a chunk.
        r.kind = Kind::BandComplete;
        r.band = m_band;
        ++m_bandsDone;
        // Bands count down from kBandCount - 1 to 0, and m_band stays at 0 after the last band.
        // When m_bandsDone reaches kBandCount, finishHeader refuses any more frame data.
        if (m_band > 0)
            --m_band;
        m_bandBytes = 0;
        return r;
    }
    case State::Failed:
        break;
    }
    return fail("unreachable state");
}

MessageReader::Result MessageReader::finishHeader()
{
    m_header = parseHeader(m_scratch.data());
    // m_have is reset so the payload, or the frame data head, refills scratch from its start.
    m_have = 0;
    if (!headerValid(m_header, false))
        return fail("bad magic, unknown type or length out of limits");
    // Until an accepted greeting answer arrives, only that answer may come.
    if (!m_greeted && m_header.type != kHelloAck)
        return fail("message before the greeting answer");
    // Only the band and offset words of a frame data message go into scratch. Its pixel bytes go
    // to the frame.
    if (m_header.type == kFrameData) {
        if (!m_inFrame || m_bandsDone == kBandCount)
            return fail("frame data outside a frame");
        m_state = State::FrameDataHead;
        return {};
    }
    static_assert(kConfigBytes <= sizeof(m_scratch) && kFrameBeginBytes <= sizeof(m_scratch));
    m_state = State::Payload;
    // Every message to the console has a payload today; an empty one would
    // otherwise ask the caller for zero bytes.
    return m_header.length == 0 ? finishPayload() : Result{};
}

MessageReader::Result MessageReader::finishFrameDataHead()
{
    std::uint32_t band = getU32(m_scratch.data());
    std::uint32_t offset = getU32(m_scratch.data() + 4);
    std::uint32_t bytes = m_header.length - kFrameDataHeaderBytes;
    m_have = 0;
    // Each chunk must continue exactly where the previous one ended. For example, after 4096 bytes
    // of band 5, the next chunk must name band 5 and offset 4096, and carry at most kBandBytes -
    // 4096 bytes.
    if (band != m_band)
        return fail("frame data of the wrong band");
    if (offset != m_bandBytes)
        return fail("frame data at the wrong offset");
    if (bytes > kBandBytes - m_bandBytes)
        return fail("frame data past the end of its band");
    m_chunkLeft = bytes;
    m_state = State::FrameData;
    return {};
}

MessageReader::Result MessageReader::finishPayload()
{
    const std::uint8_t* p = m_scratch.data();
    // The state returns to Header before decoding, so a good message leaves the reader ready for
    // the next one. fail() overrides this.
    m_state = State::Header;
    m_have = 0;
    Result r;
    switch (m_header.type) {
    case kHelloAck: {
        if (m_greeted)
            return fail("second greeting answer");
        r.result = getI32(p);
        std::uint32_t version = getU32(p + 4);
        if (r.result > kHelloAccepted || r.result < kHelloBusy)
            return fail("unknown greeting result");
        if (r.result == kHelloAccepted && version != kProtocolVersion)
            return fail("greeting accepted with another protocol version");
        m_greeted = r.result == kHelloAccepted;
        r.kind = Kind::HelloAck;
        // A refusal is still reported as HelloAck so the caller learns the result, but the reader
        // ends there.
        if (!m_greeted)
            m_state = State::Failed; // refused: nothing may follow
        return r;
    }
    case kAck:
        r.requestType = getU32(p);
        r.result = getI32(p + 4);
        // Only the four requests the console sends can be acknowledged, and only with 0 or -1.
        if (r.requestType != kReset && r.requestType != kSetConfig && r.requestType != kReadyCommand
            && r.requestType != kSetNetwork)
            return fail("acknowledgement of an unknown request");
        if (r.result != 0 && r.result != -1)
            return fail("unknown acknowledgement result");
        r.kind = Kind::Ack;
        return r;
    case kConfig:
        for (std::size_t i = 0; i < 9; ++i)
            r.words[i] = getU32(p + 4 * i);
        // The option word holds only options F0..F7.
        if (r.words[8] > 0xFF)
            return fail("option mask wider than 8 bits");
        r.kind = Kind::Config;
        return r;
    case kGateModeReport:
        r.words[0] = getU32(p);
        r.kind = Kind::GateModeReport;
        return r;
    case kFrameBegin:
        if (m_inFrame)
            return fail("frame begins inside a frame");
        // The geometry must equal the fixed constants. This keeps every offset from need() inside
        // the frame's bytes.
        if (getU32(p + 4) != kFrameWidth || getU32(p + 8) != kFrameHeight
            || getU32(p + 12) != kBytesPerPixel || getU32(p + 16) != kBandRows
            || getU32(p + 20) != kBandCount)
            return fail("frame geometry is not 3072 x 3072 x 2 in six bands of 512 rows");
        m_inFrame = true;
        m_frameNumber = getU32(p);
        // Bands arrive last first, so counting starts at band kBandCount - 1.
        m_band = kBandCount - 1;
        m_bandBytes = 0;
        m_bandsDone = 0;
        m_frameBytes = 0;
        r.kind = Kind::FrameBegin;
        r.frameNumber = m_frameNumber;
        return r;
    case kFrameEnd:
        if (!m_inFrame)
            return fail("frame end outside a frame");
        if (getU32(p) != m_frameNumber)
            return fail("frame end of another frame");
        r.result = getI32(p + 4);
        r.frameNumber = m_frameNumber;
        r.frameBytes = m_frameBytes;
        // A good end needs every band, but a failed end is accepted at any point. Either kind of
        // end closes the frame.
        if (r.result == 0 && m_bandsDone != kBandCount)
            return fail("frame ended good before all six bands");
        m_inFrame = false;
        r.kind = r.result == 0 ? Kind::FrameComplete : Kind::FrameFailed;
        return r;
    default:
        break;
    }
    return fail("unexpected message type");
}

} // namespace zelvar
