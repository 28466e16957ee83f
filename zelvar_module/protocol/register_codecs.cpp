// register_codecs.cpp - the register bit layouts (tabled in PROTOCOL.md).
#include "register_codecs.h"

#include <algorithm>

namespace zelvar {
namespace {

constexpr std::uint32_t mask(int bits)
{
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
}

// A list index in `bits` bits at `shift`; outside 0..items-1 it is item 0.
std::uint32_t putList(std::int32_t index, int items, int shift, int bits)
{
    std::uint32_t code = (index >= 0 && index < items) ? std::uint32_t(index) : 0u;
    return (code & mask(bits)) << shift;
}
std::int32_t getList(std::uint32_t word, int items, int shift, int bits)
{
    std::uint32_t code = (word >> shift) & mask(bits);
    return code < std::uint32_t(items) ? std::int32_t(code) : 0;
}

// An unsigned number in lo..hi, stored as value - lo.
std::uint32_t putRange(std::int32_t value, std::int32_t lo, std::int32_t hi, int shift, int bits)
{
    std::int64_t v = std::clamp<std::int64_t>(value, lo, hi);
    return (std::uint32_t(v - lo) & mask(bits)) << shift;
}
std::int32_t getRange(std::uint32_t word, std::int32_t lo, int shift, int bits)
{
    return std::int32_t(std::int64_t((word >> shift) & mask(bits)) + lo);
}

// A two's complement number of `bits` bits, saturating at the ends of its range.
std::uint32_t putSigned(std::int32_t value, int shift, int bits)
{
    std::int64_t lo = -(std::int64_t(1) << (bits - 1));
    std::int64_t hi = (std::int64_t(1) << (bits - 1)) - 1;
    std::int64_t v = std::clamp<std::int64_t>(value, lo, hi);
    return (std::uint32_t(v) & mask(bits)) << shift;
}
std::int32_t getSigned(std::uint32_t word, int shift, int bits)
{
    std::uint32_t code = (word >> shift) & mask(bits);
    std::uint32_t sign = 1u << (bits - 1);
    return std::int32_t(std::int64_t(code ^ sign) - std::int64_t(sign));
}

} // namespace

// GateMode: list fields from bit 0 up; the feedback capacitor in bits 28..30.
std::uint32_t encodeGateMode(const GateModeRecord& r)
{
    return putList(r.lineOutputMode, 2, 0, 1) | putList(r.shiftDirection, 2, 1, 1)
        | putList(r.operationMode, 3, 2, 2) | putList(r.simulationMode, 2, 4, 1)
        | putList(r.roicControlBuf, 2, 5, 1) | putList(r.clockSpeed, 2, 6, 1)
        | putList(r.eosSequence, 2, 7, 1) | putList(r.eosdnTiming, 2, 8, 1)
        | putList(r.ampInput, 2, 9, 1) | putList(r.filterFrequency, 2, 10, 1)
        | putList(r.feedbackCap, 8, 28, 3);
}
GateModeRecord decodeGateMode(std::uint32_t w)
{
    GateModeRecord r{};
    r.lineOutputMode = getList(w, 2, 0, 1);
    r.shiftDirection = getList(w, 2, 1, 1);
    r.operationMode = getList(w, 3, 2, 2);
    r.simulationMode = getList(w, 2, 4, 1);
    r.roicControlBuf = getList(w, 2, 5, 1);
    r.clockSpeed = getList(w, 2, 6, 1);
    r.eosSequence = getList(w, 2, 7, 1);
    r.eosdnTiming = getList(w, 2, 8, 1);
    r.ampInput = getList(w, 2, 9, 1);
    r.filterFrequency = getList(w, 2, 10, 1);
    r.feedbackCap = getList(w, 8, 28, 3);
    return r;
}

// GateTimingValue: CPVCAP in bits 16..30 (15-bit signed), CPVRDY in 0..15 (16-bit signed).
std::uint32_t encodeGateTimingValue(const GateTimingValueRecord& r)
{
    return putSigned(r.cpvCap, 16, 15) | putSigned(r.cpvRdy, 0, 16);
}
GateTimingValueRecord decodeGateTimingValue(std::uint32_t w)
{
    return {getSigned(w, 16, 15), getSigned(w, 0, 16)};
}

// GateTiming: EXPPER in 16..31 (16-bit signed), SH1 in 8..15 (0..254; the code
// 255 is never written), CPVtoCPV - 1 in 0..7 (1..256).
std::uint32_t encodeGateTiming(const GateTimingRecord& r)
{
    return putSigned(r.exposePeriod, 16, 16) | putRange(r.sh1, 0, 254, 8, 8)
        | putRange(r.cpvToCpv, 1, 256, 0, 8);
}
GateTimingRecord decodeGateTiming(std::uint32_t w)
{
    return {getSigned(w, 16, 16), getRange(w, 0, 8, 8), getRange(w, 1, 0, 8)};
}

// ReadyTiming: Transmit Start V Line in 16..31 (0..65535), ELtoRDY in 0..9 (0..1023).
std::uint32_t encodeReadyTiming(const ReadyTimingRecord& r)
{
    return putRange(r.transmitStartVLine, 0, 65535, 16, 16) | putRange(r.elToRdy, 0, 1023, 0, 10);
}
ReadyTimingRecord decodeReadyTiming(std::uint32_t w)
{
    return {getRange(w, 0, 16, 16), getRange(w, 0, 0, 10)};
}

// ELTiming: EL control in bit 31, pulse width in 16..29 (14-bit signed), period in 0..15 (16-bit
// signed).
std::uint32_t encodeELTiming(const ELTimingRecord& r)
{
    return putList(r.elControl, 2, 31, 1) | putSigned(r.elPulseWidth, 16, 14)
        | putSigned(r.elPeriod, 0, 16);
}
ELTimingRecord decodeELTiming(std::uint32_t w)
{
    return {getList(w, 2, 31, 1), getSigned(w, 16, 14), getSigned(w, 0, 16)};
}

// ChargeTiming: GSCANI in 16..25 (0..1023), GLOOP in 8..15 (0..255), SH0 in 0..7 (0..255).
std::uint32_t encodeChargeTiming(const ChargeTimingRecord& r)
{
    return putRange(r.gateScanInterval, 0, 1023, 16, 10) | putRange(r.gateLoop, 0, 255, 8, 8)
        | putRange(r.sh0, 0, 255, 0, 8);
}
ChargeTimingRecord decodeChargeTiming(std::uint32_t w)
{
    return {getRange(w, 0, 16, 10), getRange(w, 0, 8, 8), getRange(w, 0, 0, 8)};
}

// IRCustom: Detector Ready Time in 16..31 (16-bit signed), Detector Ready in bit 0.
std::uint32_t encodeIRCustom(const IRCustomRecord& r)
{
    return putSigned(r.detectorReadyTime, 16, 16) | putList(r.detectorReady, 2, 0, 1);
}
IRCustomRecord decodeIRCustom(std::uint32_t w)
{
    return {getList(w, 2, 0, 1), getSigned(w, 16, 16)};
}

// ReadyCommand: six one-bit lists from bit 31 down.
std::uint32_t encodeReadyCommand(const ReadyCommandRecord& r)
{
    return putList(r.ledLower, 2, 31, 1) | putList(r.ledUpper, 2, 30, 1)
        | putList(r.imageMode, 2, 29, 1) | putList(r.act, 2, 28, 1) | putList(r.hsm, 2, 27, 1)
        | putList(r.readyToStart, 2, 26, 1);
}
ReadyCommandRecord decodeReadyCommand(std::uint32_t w)
{
    return {getList(w, 2, 31, 1), getList(w, 2, 30, 1), getList(w, 2, 29, 1),
            getList(w, 2, 28, 1), getList(w, 2, 27, 1), getList(w, 2, 26, 1)};
}

} // namespace zelvar
