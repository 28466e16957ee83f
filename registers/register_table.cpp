/*
 * Builds the register table that the Setting page's show and read run on. Each record gets rows:
 * list rows for drop-down selections, and number rows for decimal edits with their lower rule and
 * maxima. One RegisterRow per register ties those rows to the word's member of RegisterWords and
 * its zelvar codecs. ShowRecord and ReadRecord walk the rows in array order.
 */
#include "registers/register_table.h"

#include "resources/setting_ids.h"
#include "zelvar_module/protocol/register_codecs.h"

using namespace setting_ids;

namespace {

using LR = LowerRule;

// Largest values the detector's timing logic takes.
constexpr int32_t kMaxCpvWidth = 8192;      // CPVCAP, CPVRDY (us)
constexpr int32_t kMaxExposePeriod = 16385; // EXPPER (ms)
// CPVtoCPV's show maximum is one above its read maximum. A reported 256 is shown as 256, but
// reading the page then yields 255, and a typed 300 also reads as 255.
constexpr int32_t kMaxCpvToCpvShown = 256;  // CPVtoCPV as the detector may report it
constexpr int32_t kMaxCpvToCpvRead = 255;   // CPVtoCPV as the operator may set it
constexpr int32_t kMax10Bit = 1023;
constexpr int32_t kMaxByte = 255;
constexpr int32_t kMaxReadyTimeShown = 0x3FFF; // 16383
constexpr int32_t kMaxReadyTimeRead = 16385;

// List rows take no lower rule and no maxima, so Limited returns the selected index unchanged,
// including -1 for none.
template <class Record>
constexpr FieldRow<Record> list(int32_t Record::*field, int id)
{
    return {field, id, true};
}

// With the defaults, as for sh1, Limited leaves the value exactly as parsed.
template <class Record>
constexpr FieldRow<Record> number(int32_t Record::*field, int id, LowerRule lower = LR::None,
                                  int32_t showMax = kNoMaximum, int32_t readMax = kNoMaximum)
{
    return {field, id, false, lower, showMax, readMax};
}

using GM = GateModeRecord;
constexpr FieldRow<GM> kGateModeFields[] = {
    list(&GM::lineOutputMode, kIdLineOutputMode),
    list(&GM::shiftDirection, kIdShiftDirection),
    list(&GM::operationMode, kIdOperationMode),
    list(&GM::simulationMode, kIdSimulationMode),
    list(&GM::roicControlBuf, kIdRoicControlBuf),
    list(&GM::clockSpeed, kIdClockSpeed),
    list(&GM::eosSequence, kIdEosSequence),
    list(&GM::eosdnTiming, kIdEosdnTiming),
    list(&GM::ampInput, kIdAmpInput),
    list(&GM::filterFrequency, kIdFilterFrequency),
    list(&GM::feedbackCap, kIdFeedbackCap),
};

using GTV = GateTimingValueRecord;
constexpr FieldRow<GTV> kGateTimingValueFields[] = {
    number(&GTV::cpvCap, kIdCpvCap, LR::None, kMaxCpvWidth, kMaxCpvWidth),
    number(&GTV::cpvRdy, kIdCpvRdy, LR::None, kMaxCpvWidth, kMaxCpvWidth),
};

using GT = GateTimingRecord;
constexpr FieldRow<GT> kGateTimingFields[] = {
    number(&GT::exposePeriod, kIdExposePeriod, LR::None, kMaxExposePeriod, kMaxExposePeriod),
    number(&GT::sh1, kIdSh1),
    number(&GT::cpvToCpv, kIdCpvToCpv, LR::AtLeastOne, kMaxCpvToCpvShown, kMaxCpvToCpvRead),
};

using RT = ReadyTimingRecord;
constexpr FieldRow<RT> kReadyTimingFields[] = {
    number(&RT::transmitStartVLine, kIdTransmitStartVLine, LR::AtLeastOne),
    number(&RT::elToRdy, kIdElToRdy, LR::AtLeastOne, kMax10Bit, kMax10Bit),
};

using EL = ELTimingRecord;
// Pulse width and period are each only capped at 1023; Write Register checks pulse below period on
// the record ReadRegisterWords keeps.
constexpr FieldRow<EL> kELTimingFields[] = {
    list(&EL::elControl, kIdElControl),
    number(&EL::elPulseWidth, kIdElPulseWidth, LR::None, kMax10Bit, kMax10Bit),
    number(&EL::elPeriod, kIdElPeriod, LR::None, kMax10Bit, kMax10Bit),
};

using CT = ChargeTimingRecord;
// AtLeastOne with a byte maximum: a gate loop read as 0 becomes 1, and one read as 300 becomes
// 255.
constexpr FieldRow<CT> kChargeTimingFields[] = {
    number(&CT::gateScanInterval, kIdGateScanInterval, LR::AtLeastOne, kMax10Bit, kMax10Bit),
    number(&CT::gateLoop, kIdGateLoop, LR::AtLeastOne, kMaxByte, kMaxByte),
    number(&CT::sh0, kIdSh0, LR::AtLeastOne, kMaxByte, kMaxByte),
};

using IR = IRCustomRecord;
// NotZero turns only 0 into 1, so a negative ready time such as -3 is kept.
constexpr FieldRow<IR> kIRCustomFields[] = {
    list(&IR::detectorReady, kIdDetectorReady),
    // The detector reports up to 0x3FFF; the read lets 16385 through, and the
    // show that follows every read cuts it to 16383.
    number(&IR::detectorReadyTime, kIdDetectorReadyTime, LR::NotZero, kMaxReadyTimeShown,
           kMaxReadyTimeRead),
};

} // namespace

// ReadRegisterWords stores each encoded record in the row's word member, and ShowRegisterWords
// decodes from it.
const RegisterRow<GateModeRecord> kGateModeRegister{kGateModeFields, &RegisterWords::GateMode,
                                                    zelvar::decodeGateMode, zelvar::encodeGateMode};
const RegisterRow<GateTimingValueRecord> kGateTimingValueRegister{
    kGateTimingValueFields, &RegisterWords::GateTimingValue, zelvar::decodeGateTimingValue,
    zelvar::encodeGateTimingValue};
const RegisterRow<GateTimingRecord> kGateTimingRegister{
    kGateTimingFields, &RegisterWords::GateTiming, zelvar::decodeGateTiming,
    zelvar::encodeGateTiming};
const RegisterRow<ReadyTimingRecord> kReadyTimingRegister{
    kReadyTimingFields, &RegisterWords::ReadyTiming, zelvar::decodeReadyTiming,
    zelvar::encodeReadyTiming};
const RegisterRow<ELTimingRecord> kELTimingRegister{kELTimingFields, &RegisterWords::ELTiming,
                                                    zelvar::decodeELTiming, zelvar::encodeELTiming};
const RegisterRow<ChargeTimingRecord> kChargeTimingRegister{
    kChargeTimingFields, &RegisterWords::ChargeTiming, zelvar::decodeChargeTiming,
    zelvar::encodeChargeTiming};
const RegisterRow<IRCustomRecord> kIRCustomRegister{kIRCustomFields, &RegisterWords::IRCustom,
                                                    zelvar::decodeIRCustom, zelvar::encodeIRCustom};

ReadyCommandRecord DecodeReadyCommand(uint32_t word)
{
    // As DecodeWord does for register words, a word equal to kEncodeWord gives the
    // value-initialised record instead of going to the decoder.
    return word == kEncodeWord ? ReadyCommandRecord{} : zelvar::decodeReadyCommand(word);
}
