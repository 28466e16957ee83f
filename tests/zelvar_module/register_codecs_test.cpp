// Register codecs through the module's C interface: inverse within every
// field's range, sensible defaults, and safe answers outside the ranges.
#include "zelvar_module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Inclusive bounds of one field: randomRecord draws from both ends and the probe loop walks up to
// hi itself.
struct Range {
    int32_t lo;
    int32_t hi;
};

// One register seen as a list of int32 fields, driven through its ChangeTo function.
struct CodecCase {
    std::string name;
    std::vector<Range> ranges; // per field: list fields 0..items-1, numbers their encodable range
    // Turns field values, in record order, into the register word by calling ChangeTo with the
    // request word 0xFFFFFFFF.
    std::function<uint32_t(const std::vector<int32_t>&)> encode;
    // Turns a register word back into field values by calling ChangeTo with that word, which fills
    // the record.
    std::function<std::vector<int32_t>(uint32_t)> decode;
};

// Wraps one ChangeTo function under the test's convention: the word 0xFFFFFFFF asks it to encode
// the record and leave it unchanged, and any other word asks it to decode into the record and
// return the word.
template <typename Record>
CodecCase makeCase(std::string name, std::vector<Range> ranges,
                   uint32_t (*changeTo)(Record*, uint32_t))
{
    // The record must be a plain run of int32 fields, so its size divides exactly into the field
    // count that memcpy relies on.
    static_assert(sizeof(Record) % sizeof(int32_t) == 0);
    const std::size_t fields = sizeof(Record) / sizeof(int32_t);
    // Catches a range table that does not match the record's field count; EXPECT lets the
    // remaining codecs still run.
    EXPECT_EQ(fields, ranges.size()) << name;
    CodecCase c;
    c.name = std::move(name);
    c.ranges = std::move(ranges);
    c.encode = [changeTo, fields](const std::vector<int32_t>& values) {
        Record r;
        std::memcpy(&r, values.data(), fields * sizeof(int32_t));
        // Copy taken before the call, so any write made while encoding shows up in the memcmp
        // below.
        Record before = r;
        uint32_t word = changeTo(&r, 0xFFFFFFFFu);
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << "encoding leaves the record alone";
        return word;
    };
    c.decode = [changeTo, fields](uint32_t word) {
        Record r;
        // Filled with 0x5A bytes so a field that decoding forgets to write reads as 0x5A5A5A5A and
        // cannot match an expected value by chance.
        std::memset(&r, 0x5A, sizeof r);
        EXPECT_EQ(changeTo(&r, word), word) << "decoding returns the word";
        std::vector<int32_t> values(fields);
        std::memcpy(values.data(), &r, sizeof r);
        return values;
    };
    return c;
}

// The order is fixed: later tests pick codecs by index (1 GateTimingValue, 2 GateTiming, 6
// IRCustom and so on), so reordering this list breaks them.
std::vector<CodecCase> allCodecs()
{
    // A two-item list field such as an on/off selection.
    const Range two{0, 1};
    return {
        makeCase<GateModeRecord>("GateMode",
                                 {two, two, {0, 2}, two, two, two, two, two, two, two, {0, 7}},
                                 ZELVAR_ChangeToGateMode),
        makeCase<GateTimingValueRecord>("GateTimingValue", {{-16384, 16383}, {-32768, 32767}},
                                        ZELVAR_ChangeToGateTimingValue),
        makeCase<GateTimingRecord>("GateTiming", {{-32768, 32767}, {0, 254}, {1, 256}},
                                   ZELVAR_ChangeToGateTiming),
        makeCase<ReadyTimingRecord>("ReadyTiming", {{0, 65535}, {0, 1023}},
                                    ZELVAR_ChangeToReadyTiming),
        makeCase<ELTimingRecord>("ELTiming", {two, {-8192, 8191}, {-32768, 32767}},
                                 ZELVAR_ChangeToELTiming),
        makeCase<ChargeTimingRecord>("ChargeTiming", {{0, 1023}, {0, 255}, {0, 255}},
                                     ZELVAR_ChangeToChargeTiming),
        makeCase<IRCustomRecord>("IRCustom", {two, {-32768, 32767}}, ZELVAR_ChangeToIRCustom),
        makeCase<ReadyCommandRecord>("ReadyCommand", {two, two, two, two, two, two},
                                     ZELVAR_ChangeToReadyCommand),
    };
}

// One value per field, each uniform over its inclusive range.
std::vector<int32_t> randomRecord(const CodecCase& c, std::mt19937& rng)
{
    std::vector<int32_t> values;
    for (const Range& r : c.ranges)
        values.push_back(std::uniform_int_distribution<int32_t>(r.lo, r.hi)(rng));
    return values;
}

TEST(RegisterCodecs, EveryListValueAndEveryEdgeSurvivesARoundTrip)
{
    // A fixed seed keeps the random neighbouring fields the same from run to run.
    std::mt19937 rng(7);
    for (const CodecCase& c : allCodecs()) {
        for (std::size_t field = 0; field < c.ranges.size(); ++field) {
            const Range r = c.ranges[field];
            // Lists: all items. Numbers: both ends, their neighbours and 0/1 where inside.
            std::vector<int32_t> probe;
            // Spans under 16 are enumerated in full, e.g. {0, 7} gives 8 probes; wider ones get
            // edge probes only.
            if (r.hi - r.lo < 16) {
                for (int32_t v = r.lo; v <= r.hi; ++v)
                    probe.push_back(v);
            } else {
                // For {0, 254} this gives 0, 1, 253, 254, then 0 and 1 again from the loop below;
                // repeated probes are harmless.
                probe = {r.lo, r.lo + 1, r.hi - 1, r.hi};
                for (int32_t v : {-1, 0, 1})
                    if (v >= r.lo && v <= r.hi)
                        probe.push_back(v);
            }
            for (int32_t v : probe) {
                // The other fields are random, so a probe that bleeds into a neighbouring field
                // changes that field and fails the comparison.
                auto record = randomRecord(c, rng);
                record[field] = v;
                EXPECT_EQ(c.decode(c.encode(record)), record)
                    << c.name << " field " << field << " value " << v;
            }
        }
    }
}

// 20000 random records per codec, every field inside its range.
TEST(RegisterCodecs, RandomRecordsWithinRangeSurviveARoundTrip)
{
    std::mt19937 rng(11);
    for (const CodecCase& c : allCodecs())
        for (int i = 0; i < 20000; ++i) {
            auto record = randomRecord(c, rng);
            uint32_t word = c.encode(record);
            // An in-range record must never produce the request word, which ChangeTo would read as
            // a request to encode.
            ASSERT_NE(word, 0xFFFFFFFFu) << c.name;
            // ASSERT stops at the first mismatch and prints the word in hex.
            ASSERT_EQ(c.decode(word), record) << c.name << " word 0x" << std::hex << word;
        }
}

// The page limits all lie inside the encodable ranges used above; these are
// the ones a careless layout gets wrong.
TEST(RegisterCodecs, PageLimitsAreEncodable)
{
    // Index 2 is GateTiming; every value here lies inside {-32768..32767}, {0..254}, {1..256}.
    auto gateTiming = allCodecs()[2];
    for (std::vector<int32_t> r :
         {std::vector<int32_t>{16385, 106, 256}, {-3, 254, 1}, {0, 0, 255}})
        EXPECT_EQ(gateTiming.decode(gateTiming.encode(r)), r);
    auto gateTimingValue = allCodecs()[1];
    EXPECT_EQ(gateTimingValue.decode(gateTimingValue.encode({8192, 8192})),
              (std::vector<int32_t>{8192, 8192}));
    auto irCustom = allCodecs()[6];
    for (int32_t t : {16385, 16383, 1, -7})
        EXPECT_EQ(irCustom.decode(irCustom.encode({1, t})), (std::vector<int32_t>{1, t}));
}

// Defaults, worked out from the layouts in PROTOCOL.md:
//   GateMode 0x50000067: bits 0,1 = 1; bits 2-3 = 01; bit 5, 6 = 1; bits 28-30 = 101 (5).
//   GateTimingValue 0x00A0001E: CPVCAP 0x00A0 = 160, CPVRDY 0x001E = 30.
//   GateTiming 0x09C40001: EXPPER 0x09C4 = 2500, SH1 0x00 = 0, CPVtoCPV 0x01 + 1 = 2.
//   ReadyTiming 0x0FA000C8: Transmit Start V Line 0x0FA0 = 4000, ELtoRDY 0xC8 = 200.
//   ELTiming 0x800A03E8: control 1 (Off), pulse 0x000A = 10, period 0x03E8 = 1000.
//   ChargeTiming 0x0004073C: GSCANI 4, GLOOP 7, SH0 0x3C = 60.
//   IRCustom 0x03E80000: Detector Ready 0 (Enable), Detector Ready Time 0x03E8 = 1000.
//   ReadyCommand 0x80000000: LED lower on, everything else off.
TEST(RegisterCodecs, DefaultWordsDecodeToSensibleValuesAndBack)
{
    // One default register word with the fields it should decode to.
    struct Row {
        std::size_t codec;
        uint32_t word;
        std::vector<int32_t> record;
    };
    // GateTiming shows the stored offset: CPVtoCPV is held as 0x01 and decodes to 2, which is why
    // its range starts at 1.
    const Row rows[] = {
        {0, 0x50000067, {1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 5}},
        {1, 0x00A0001E, {160, 30}},
        {2, 0x09C40001, {2500, 0, 2}},
        {3, 0x0FA000C8, {4000, 200}},
        {4, 0x800A03E8, {1, 10, 1000}},
        {5, 0x0004073C, {4, 7, 60}},
        {6, 0x03E80000, {0, 1000}},
        {7, 0x80000000, {1, 0, 0, 0, 0, 0}},
    };
    auto codecs = allCodecs();
    for (const Row& row : rows) {
        const CodecCase& c = codecs[row.codec];
        // Both directions are checked, so the default is a fixed point of decode followed by
        // encode.
        EXPECT_EQ(c.decode(row.word), row.record) << c.name;
        EXPECT_EQ(c.encode(row.record), row.word)
            << c.name << " default word survives decode and encode";
    }
}

// Out-of-range input is expected to give item 0 for a list field and the nearest range end for a
// number field.
TEST(RegisterCodecs, OutOfRangeValuesGiveTheFirstItemOrSaturate)
{
    auto codecs = allCodecs();
    struct Row {
        const char* what;
        std::size_t codec;
        std::vector<int32_t> in;
        std::vector<int32_t> out;
    };
    // E.g. GateTiming {40000, -5, 0} clamps to {32767, 0, 1}, where 1 is CPVtoCPV's lowest value.
    const Row rows[] = {
        {"no selection is item 0",
         0,
         {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"operation mode 3 and capacitor 8",
         0,
         {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 8},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"ready command with no selection", 7, {-1, 1, -1, 2, 1, -1}, {0, 1, 0, 0, 1, 0}},
        {"EXPPER saturates", 2, {40000, -5, 0}, {32767, 0, 1}},
        {"SH1 and CPVtoCPV saturate", 2, {-40000, 1000, 300}, {-32768, 254, 256}},
        {"CPVCAP is 15 bits", 1, {20000, -40000}, {16383, -32768}},
        {"ELtoRDY is 10 bits", 3, {-1, 5000}, {0, 1023}},
    };
    for (const Row& row : rows) {
        const CodecCase& c = codecs[row.codec];
        EXPECT_EQ(c.decode(c.encode(row.in)), row.out) << row.what;
    }
}

// Arbitrary input, in range or not, must still never encode to the request word 0xFFFFFFFF.
TEST(RegisterCodecs, NoRecordEncodesToTheEncodeRequestWord)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> small(-2, 2);
    for (const CodecCase& c : allCodecs())
        for (int i = 0; i < 20000; ++i) {
            std::vector<int32_t> record;
            // Odd iterations use any int32; even ones land within 2 of a range end, chosen by a
            // second independent draw (hi on 1 or 2), so values straddle both boundaries.
            for (std::size_t f = 0; f < c.ranges.size(); ++f)
                record.push_back(i % 2 ? any(rng)
                                       : small(rng)
                                         + (small(rng) > 0 ? c.ranges[f].hi : c.ranges[f].lo));
            ASSERT_NE(c.encode(record), 0xFFFFFFFFu) << c.name;
        }
}

} // namespace
