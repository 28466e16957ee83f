// register_codecs.h - bit layouts of the detector's eight register words.
//
// Defined once here and used by both ends of the link: the module's
// ZELVAR_ChangeTo... functions and the virtual detector, which decodes the
// words it is programmed with (exposure period, image mode, start bit).
// The layouts, field by field, are tabled in PROTOCOL.md.
//
// Rules common to all registers:
// - Decoding an encoded record gives the record back for every field within
//   its range: list fields 0..items-1, number fields within the field's range
//   (PROTOCOL.md), which covers every value the Setting and Acquisition pages
//   can hold.
// - A list index outside its list (-1 is "nothing selected") encodes as item 0:
//   the detector has no "none" state and starts from item 0 after a reset. A
//   list code outside the list decodes as item 0 likewise.
// - A number outside its field's range saturates at the nearest end of it.
// - Every register keeps at least one bit that is always 0, so no record ever
//   encodes to 0xFFFFFFFF, the word that the C interface reads as "encode".
#ifndef ZELVAR_REGISTER_CODECS_H
#define ZELVAR_REGISTER_CODECS_H

#include "zelvar_module.h"

#include <cstdint>

namespace zelvar {

// The register words of a freshly reset detector.
inline constexpr std::uint32_t kDefaultGateMode = 0x50000067;
inline constexpr std::uint32_t kDefaultGateTimingValue = 0x00A0001E;
inline constexpr std::uint32_t kDefaultGateTiming = 0x09C40001;
inline constexpr std::uint32_t kDefaultReadyTiming = 0x0FA000C8;
inline constexpr std::uint32_t kDefaultELTiming = 0x800A03E8;
inline constexpr std::uint32_t kDefaultChargeTiming = 0x0004073C;
inline constexpr std::uint32_t kDefaultIRCustom = 0x03E80000;
inline constexpr std::uint32_t kDefaultReadyCommand = 0x80000000;

std::uint32_t encodeGateMode(const GateModeRecord& r);
GateModeRecord decodeGateMode(std::uint32_t word);
std::uint32_t encodeGateTimingValue(const GateTimingValueRecord& r);
GateTimingValueRecord decodeGateTimingValue(std::uint32_t word);
std::uint32_t encodeGateTiming(const GateTimingRecord& r);
GateTimingRecord decodeGateTiming(std::uint32_t word);
std::uint32_t encodeReadyTiming(const ReadyTimingRecord& r);
ReadyTimingRecord decodeReadyTiming(std::uint32_t word);
std::uint32_t encodeELTiming(const ELTimingRecord& r);
ELTimingRecord decodeELTiming(std::uint32_t word);
std::uint32_t encodeChargeTiming(const ChargeTimingRecord& r);
ChargeTimingRecord decodeChargeTiming(std::uint32_t word);
std::uint32_t encodeIRCustom(const IRCustomRecord& r);
IRCustomRecord decodeIRCustom(std::uint32_t word);
std::uint32_t encodeReadyCommand(const ReadyCommandRecord& r);
ReadyCommandRecord decodeReadyCommand(std::uint32_t word);

} // namespace zelvar

#endif
