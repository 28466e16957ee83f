// wire.cpp - message layout and limits of the detector link (see PROTOCOL.md).
#include "wire.h"

#include <algorithm>
#include <cstring>

namespace zelvar::wire {

// Reads the three words at offsets 0, 4 and 8 without checking them; headerValid decides whether
// they are acceptable. The caller must supply kHeaderBytes readable bytes.
Header parseHeader(const std::uint8_t* p)
{
    return {getU32(p), getU32(p + 4), getU32(p + 8)};
}

// Always writes kMagic, so every header built here passes the magic check. The caller states the
// payload length, which must match the payload that follows.
void writeHeader(std::uint8_t* p, std::uint32_t type, std::uint32_t length)
{
    putU32(p, kMagic);
    putU32(p + 4, type);
    putU32(p + 8, length);
}

// kFrameData falls to the default case along with unknown types, so headerValid checks it against
// its range before calling this.
std::optional<std::uint32_t> fixedPayloadBytes(std::uint32_t type)
{
    switch (type) {
    case kHello:
        return kHelloBytes;
    case kReset:
        return 0u;
    case kGetConfig:
        return 0u;
    case kSetConfig:
        return kSetConfigBytes;
    case kReadyCommand:
        return kReadyCommandBytes;
    case kSetNetwork:
        return kSetNetworkBytes;
    case kHelloAck:
        return kHelloAckBytes;
    case kAck:
        return kAckBytes;
    case kConfig:
        return kConfigBytes;
    case kGateModeReport:
        return kGateModeReportBytes;
    case kFrameBegin:
        return kFrameBeginBytes;
    case kFrameEnd:
        return kFrameEndBytes;
    default:
        return std::nullopt;
    }
}

bool isConsoleToDetector(std::uint32_t type)
{
    // Relies on the console-to-detector codes kHello..kSetNetwork (0x01..0x06) having no gaps, so
    // every value in range is a known type.
    return type >= kHello && type <= kSetNetwork;
}

bool isDetectorToConsole(std::uint32_t type)
{
    // Two ranges, 0x81..0x84 and 0x90..0x92, which include kFrameData (0x91).
    return (type >= kHelloAck && type <= kGateModeReport)
        || (type >= kFrameBegin && type <= kFrameEnd);
}

bool headerValid(const Header& h, bool receivedByDetector)
{
    if (h.magic != kMagic)
        return false;
    // The direction is checked first, so a known type going the wrong way is refused even with a
    // correct length, e.g. a Hello received by the console.
    if (receivedByDetector ? !isConsoleToDetector(h.type) : !isDetectorToConsole(h.type))
        return false;
    // Frame data must carry at least one data byte after its 8-byte sub-header and at most
    // kMaxChunkBytes of data, so its length lies in 9..1,048,584.
    if (h.type == kFrameData)
        return h.length > kFrameDataHeaderBytes && h.length <= kMaxPayloadBytes;
    auto fixed = fixedPayloadBytes(h.type);
    // Every other accepted type has a fixed length that must match exactly; a Hello announcing 35
    // bytes instead of 36 is refused.
    return fixed && *fixed == h.length;
}

void putText(std::uint8_t* p, const std::string& text)
{
    // Zeroing the whole field first gives the NUL padding that getText requires. Copying at most
    // 15 bytes keeps the last byte 0, so a 20-character text keeps only its first 15.
    std::memset(p, 0, kTextBytes);
    std::memcpy(p, text.data(), std::min(text.size(), kTextBytes - 1));
}

std::optional<std::string> getText(const std::uint8_t* p)
{
    std::size_t n = 0;
    // Scans up to the first NUL and refuses any byte before it that is not printable ASCII
    // (0x20..0x7E).
    while (n < kTextBytes && p[n] != 0) {
        if (p[n] < 0x20 || p[n] > 0x7E)
            return std::nullopt;
        ++n;
    }
    // All 16 bytes were printable, so there is no terminator.
    if (n == kTextBytes)
        return std::nullopt; // no terminator
    // Every byte after the terminator must also be NUL, so a field holding "ab", NUL, then 'x' is
    // refused.
    for (std::size_t i = n; i < kTextBytes; ++i)
        if (p[i] != 0)
            return std::nullopt;
    return std::string(reinterpret_cast<const char*>(p), n);
}

bool isDottedQuad(const std::string& text)
{
    int parts = 0;
    std::size_t i = 0;
    // Using <= lets the loop start a part at the very end of the text, so an empty text or a
    // trailing dot reaches the empty-part check.
    while (i <= text.size()) {
        std::size_t start = i;
        int value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + (text[i] - '0');
            // Checked after each digit: "256" fails on its value, and "0001" fails at its fourth
            // digit. Up to three digits, leading zeros included ("001"), are accepted.
            if (value > 255 || i - start >= 3)
                return false;
            ++i;
        }
        // An empty part, as in "1..2", ".1.2.3" or "".
        if (i == start)
            return false;
        ++parts;
        // At the end of the text, only a fourth part completes an address, so "1.2.3" is refused.
        if (i == text.size())
            return parts == 4;
        // Refuses any character other than a dot, and a dot after the fourth part, as in
        // "1.2.3.4.5" or "1.2.3.4.".
        if (text[i] != '.' || parts == 4)
            return false;
        ++i;
    }
    return false;
}

Message makeMessage(std::uint32_t type, const std::vector<std::uint32_t>& words)
{
    // The payload is the words in order, little-endian, with length 4 * n; two words give a
    // 20-byte message announcing 8.
    Message m(kHeaderBytes + 4 * words.size());
    writeHeader(m.data(), type, std::uint32_t(4 * words.size()));
    for (std::size_t i = 0; i < words.size(); ++i)
        putU32(m.data() + kHeaderBytes + 4 * i, words[i]);
    return m;
}

Message makeHello(const std::string& productTag, const std::string& revision, std::uint32_t version)
{
    // Product tag at payload offset 0, revision at 16 and version at 32, filling kHelloBytes (36).
    Message m(kHeaderBytes + kHelloBytes);
    writeHeader(m.data(), kHello, kHelloBytes);
    putText(m.data() + kHeaderBytes, productTag);
    putText(m.data() + kHeaderBytes + kTextBytes, revision);
    putU32(m.data() + kHeaderBytes + 2 * kTextBytes, version);
    return m;
}

Message makeReset()
{
    return makeMessage(kReset, {});
}

Message makeGetConfig()
{
    return makeMessage(kGetConfig, {});
}

Message makeSetConfig(const std::array<std::uint32_t, 7>& w, std::uint32_t option)
{
    // The seven register words come first and the option is the eighth word, giving
    // kSetConfigBytes (32).
    return makeMessage(kSetConfig, {w[0], w[1], w[2], w[3], w[4], w[5], w[6], option});
}

Message makeReadyCommand(std::uint32_t word)
{
    return makeMessage(kReadyCommand, {word});
}

Message makeSetNetwork(const std::string& address, const std::string& subnetMask,
                       const std::string& gateway, const std::string& dnsServer, std::int32_t port)
{
    Message m(kHeaderBytes + kSetNetworkBytes);
    writeHeader(m.data(), kSetNetwork, kSetNetworkBytes);
    // Four text fields at offsets 0, 16, 32 and 48, then the port at 64, for 68 bytes. The port is
    // sent as the bits of its int32 value.
    std::uint8_t* p = m.data() + kHeaderBytes;
    putText(p, address);
    putText(p + kTextBytes, subnetMask);
    putText(p + 2 * kTextBytes, gateway);
    putText(p + 3 * kTextBytes, dnsServer);
    putU32(p + 4 * kTextBytes, std::uint32_t(port));
    return m;
}

Message makeHelloAck(std::int32_t result)
{
    // The result comes first, then this build's kProtocolVersion.
    return makeMessage(kHelloAck, {std::uint32_t(result), kProtocolVersion});
}

Message makeAck(std::uint32_t requestType, std::int32_t result)
{
    return makeMessage(kAck, {requestType, std::uint32_t(result)});
}

Message makeConfig(const std::array<std::uint32_t, 9>& w)
{
    return makeMessage(kConfig, std::vector<std::uint32_t>(w.begin(), w.end()));
}

Message makeGateModeReport(std::uint32_t gateModeWord)
{
    return makeMessage(kGateModeReport, {gateModeWord});
}

Message makeFrameBegin(std::uint32_t frameNumber)
{
    // The frame number followed by the fixed geometry: six words, kFrameBeginBytes (24).
    return makeMessage(
        kFrameBegin,
        {frameNumber, kFrameWidth, kFrameHeight, kBytesPerPixel, kBandRows, kBandCount});
}

std::array<std::uint8_t, kHeaderBytes + kFrameDataHeaderBytes>
makeFrameDataHead(std::uint32_t band, std::uint32_t offset, std::uint32_t bytes)
{
    // Only the header and sub-header; the caller sends the data bytes after them. The length
    // counts the sub-header plus the data, so a full 1 MiB chunk announces kMaxPayloadBytes.
    std::array<std::uint8_t, kHeaderBytes + kFrameDataHeaderBytes> head{};
    writeHeader(head.data(), kFrameData, kFrameDataHeaderBytes + bytes);
    putU32(head.data() + kHeaderBytes, band);
    putU32(head.data() + kHeaderBytes + 4, offset);
    return head;
}

Message makeFrameEnd(std::uint32_t frameNumber, std::int32_t status)
{
    // The status is sent as the bits of its int32 value.
    return makeMessage(kFrameEnd, {frameNumber, std::uint32_t(status)});
}

} // namespace zelvar::wire
