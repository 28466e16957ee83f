// wire.h - the detector link's messages: layout, fixed limits, builders.
//
// Every message is a 12-byte header (magic, type, payload length, each a
// little-endian 32-bit word) followed by its payload. Each type has a fixed
// payload length, except frame data whose length lies in a fixed range.
// PROTOCOL.md describes every message and limit; both ends use this file.
#ifndef ZELVAR_WIRE_H
#define ZELVAR_WIRE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelvar::wire {

inline constexpr std::uint32_t kMagic = 0x52564C5A; // the bytes "ZLVR"
inline constexpr std::uint32_t kProtocolVersion = 1;
inline constexpr std::size_t kHeaderBytes = 12;
inline constexpr std::size_t kTextBytes = 16; // NUL-padded text fields

// Frame geometry, fixed: 3072 x 3072 pixels of 2 bytes, sent in six bands of
// 512 rows from band 5 (the bottom) up to band 0.
inline constexpr std::uint32_t kFrameWidth = 3072;
inline constexpr std::uint32_t kFrameHeight = 3072;
inline constexpr std::uint32_t kBytesPerPixel = 2;
inline constexpr std::uint32_t kBandRows = 512;
inline constexpr std::uint32_t kBandCount = 6;
inline constexpr std::uint32_t kBandBytes = kBandRows * kFrameWidth * kBytesPerPixel; // 3,145,728
inline constexpr std::uint32_t kFrameBytes = kBandBytes * kBandCount;                 // 18,874,368
inline constexpr std::uint32_t kMaxChunkBytes = 1u << 20; // frame data per message
inline constexpr std::uint32_t kFrameDataHeaderBytes = 8;

enum Type : std::uint32_t {
    // console to detector
    kHello = 0x01,
    kReset = 0x02,
    kGetConfig = 0x03,
    kSetConfig = 0x04,
    kReadyCommand = 0x05,
    kSetNetwork = 0x06,
    // detector to console
    kHelloAck = 0x81,
    kAck = 0x82,
    kConfig = 0x83,
    kGateModeReport = 0x84,
    kFrameBegin = 0x90,
    kFrameData = 0x91,
    kFrameEnd = 0x92,
};

// Payload lengths of the fixed-size messages.
inline constexpr std::uint32_t kHelloBytes = 2 * kTextBytes + 4; // 36
inline constexpr std::uint32_t kSetConfigBytes = 8 * 4;          // 32
inline constexpr std::uint32_t kReadyCommandBytes = 4;
inline constexpr std::uint32_t kSetNetworkBytes = 4 * kTextBytes + 4; // 68
inline constexpr std::uint32_t kHelloAckBytes = 8;
inline constexpr std::uint32_t kAckBytes = 8;
inline constexpr std::uint32_t kConfigBytes = 9 * 4; // 36
inline constexpr std::uint32_t kGateModeReportBytes = 4;
inline constexpr std::uint32_t kFrameBeginBytes = 6 * 4; // 24
inline constexpr std::uint32_t kFrameEndBytes = 8;
inline constexpr std::uint32_t kMaxPayloadBytes = kFrameDataHeaderBytes + kMaxChunkBytes;

// Greeting results (HelloAck), also the nResult of a refused EV_CONNECT.
inline constexpr std::int32_t kHelloAccepted = 0;
inline constexpr std::int32_t kHelloWrongProduct = -1;
inline constexpr std::int32_t kHelloWrongRevision = -2;
inline constexpr std::int32_t kHelloWrongVersion = -3;
inline constexpr std::int32_t kHelloBusy = -4;

inline constexpr char kProductTag[] = "zelvar";
inline constexpr char kRevision[] = "8529";

inline void putU32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}
inline std::uint32_t getU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
        | std::uint32_t(p[3]) << 24;
}
inline std::int32_t getI32(const std::uint8_t* p)
{
    return std::int32_t(getU32(p));
}

struct Header {
    std::uint32_t magic;
    std::uint32_t type;
    std::uint32_t length;
};
Header parseHeader(const std::uint8_t* p);
void writeHeader(std::uint8_t* p, std::uint32_t type, std::uint32_t length);

// The fixed payload length of a type, or nothing for frame data (checked
// against its range) and for unknown types.
std::optional<std::uint32_t> fixedPayloadBytes(std::uint32_t type);
bool isConsoleToDetector(std::uint32_t type);
bool isDetectorToConsole(std::uint32_t type);
// Whether a header is acceptable for a receiver of the given direction:
// magic, known type for that direction and a length within the type's limits.
bool headerValid(const Header& h, bool receivedByDetector);

// Text fields: up to 15 bytes of printable ASCII, NUL-padded to 16.
// putText truncates longer text; getText refuses a field that is not so formed.
void putText(std::uint8_t* p, const std::string& text);
std::optional<std::string> getText(const std::uint8_t* p);
// A dotted-decimal IPv4 address text ("192.0.2.10"), as SetNetwork carries.
bool isDottedQuad(const std::string& text);

using Message = std::vector<std::uint8_t>;
Message makeMessage(std::uint32_t type, const std::vector<std::uint32_t>& words);

// Console to detector.
Message makeHello(const std::string& productTag, const std::string& revision,
                  std::uint32_t version = kProtocolVersion);
Message makeReset();
Message makeGetConfig();
Message makeSetConfig(const std::array<std::uint32_t, 7>& registerWords, std::uint32_t option);
Message makeReadyCommand(std::uint32_t word);
Message makeSetNetwork(const std::string& address, const std::string& subnetMask,
                       const std::string& gateway, const std::string& dnsServer, std::int32_t port);

// Detector to console.
Message makeHelloAck(std::int32_t result);
Message makeAck(std::uint32_t requestType, std::int32_t result);
// Nine words in the ConfigReport order (ReadyCommand before IRCustom).
Message makeConfig(const std::array<std::uint32_t, 9>& words);
Message makeGateModeReport(std::uint32_t gateModeWord);
Message makeFrameBegin(std::uint32_t frameNumber);
// Header and sub-header of a frame data message carrying `bytes` bytes, which follow it.
std::array<std::uint8_t, kHeaderBytes + kFrameDataHeaderBytes>
makeFrameDataHead(std::uint32_t band, std::uint32_t offset, std::uint32_t bytes);
Message makeFrameEnd(std::uint32_t frameNumber, std::int32_t status);

} // namespace zelvar::wire

#endif
