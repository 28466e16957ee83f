// message_reader.h - the console side's reader of the detector's byte stream.
//
// A pull parser: need() says where the next bytes of the stream must go (the
// reader's own scratch space, or a byte range of the frame), the caller reads
// up to that many bytes there and calls advance() with the count. Frame data
// thus lands in the image buffer without a copy, and the reader has no I/O of
// its own, so the fuzzer drives exactly the code the module runs.
//
// Every header and field is checked against the fixed limits of wire.h before
// it is used; a frame range given by need() always lies within the frame's
// 18,874,368 bytes. The first violation puts the reader into a final error
// state (the link must then be closed).
#ifndef ZELVAR_MESSAGE_READER_H
#define ZELVAR_MESSAGE_READER_H

#include "wire.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zelvar {

class MessageReader {
public:
    struct Need {
        bool toFrame;              // true: bytes belong at frameOffset of the frame
        std::uint8_t* scratch;     // otherwise: where they go
        std::uint32_t frameOffset; // byte offset within the frame (toFrame)
        std::uint32_t length;      // at most this many bytes, at least 1
    };

    enum class Kind {
        None,           // more bytes needed
        HelloAck,       // result
        Ack,            // requestType, result
        Config,         // words (ConfigReport order)
        GateModeReport, // words[0]
        FrameBegin,     // frameNumber
        FrameData,      // bytes landed in the frame; frameBytes is the running count
        BandComplete,   // band (5 first, 0 last); frameBytes
        FrameComplete,  // all six bands and a good end
        FrameFailed,    // the detector ended the frame with status != 0 (result)
        Error,          // malformed or out-of-order input; see error
    };

    struct Result {
        Kind kind = Kind::None;
        std::int32_t result = 0;
        std::uint32_t requestType = 0;
        std::uint32_t frameNumber = 0;
        std::uint32_t band = 0;
        std::uint32_t frameBytes = 0;
        std::array<std::uint32_t, 9> words{};
        const char* error = nullptr;
    };

    Need need();
    // n bytes (1 <= n <= need().length) have been placed where need() said.
    Result advance(std::uint32_t n);

    bool inFrame() const { return m_inFrame; }
    // Some bytes of a message are in, but not the whole message.
    bool midMessage() const { return m_state != State::Header || m_have > 0; }
    bool failed() const { return m_state == State::Failed; }
    std::uint32_t frameBytes() const { return m_frameBytes; }

private:
    enum class State { Header, Payload, FrameDataHead, FrameData, Failed };

    Result fail(const char* why);
    Result finishHeader();
    Result finishPayload();
    Result finishFrameDataHead();

    State m_state = State::Header;
    std::array<std::uint8_t, 64> m_scratch{}; // large enough for every fixed payload
    std::uint32_t m_have = 0;                 // bytes of the current part read so far
    wire::Header m_header{};
    bool m_greeted = false;

    bool m_inFrame = false;
    std::uint32_t m_frameNumber = 0;
    std::uint32_t m_band = 0;      // band being received
    std::uint32_t m_bandBytes = 0; // bytes of it received
    std::uint32_t m_bandsDone = 0;
    std::uint32_t m_frameBytes = 0;
    std::uint32_t m_chunkLeft = 0; // bytes of the current frame data message still to come
};

} // namespace zelvar

#endif
