// The register table: one row per field of the seven register records that
// the Setting page shows, with its control, its lower rule and its show and
// read maxima, and one entry per register with its codecs. The page's show
// and read operations, for every record, are the two functions below driven
// by this table.
//
// Show limits apply whenever a record is shown, read limits when it is read
// back from the page; a read then shows what it read, so the effective read
// limits are both rows together. A bound that is not given does not exist
// (a field with only an upper bound takes negative numbers).
#pragma once

#include <climits>
#include <cstdint>
#include <span>

#include "core/detector_module.h"
#include "platform/dialog.h"
#include "registers/register_words.h"

enum class LowerRule {
    None,
    AtLeastOne, // a count or time that must not be 0: 0 or less becomes 1
    NotZero,    // exactly 0 becomes 1; negative numbers pass
};

inline constexpr int32_t kNoMaximum = INT32_MAX;

template <class Record>
struct FieldRow {
    int32_t Record::*field;
    int controlId;
    bool list; // the selected index of a drop-down list (-1: none), else a decimal edit
    LowerRule lower = LowerRule::None;
    int32_t showMax = kNoMaximum;
    int32_t readMax = kNoMaximum;
};

template <class Record>
struct RegisterRow {
    std::span<const FieldRow<Record>> fields;
    uint32_t RegisterWords::*word;
    Record (*decode)(uint32_t word);
    uint32_t (*encode)(const Record& record);
};

extern const RegisterRow<GateModeRecord> kGateModeRegister;
extern const RegisterRow<GateTimingValueRecord> kGateTimingValueRegister;
extern const RegisterRow<GateTimingRecord> kGateTimingRegister;
extern const RegisterRow<ReadyTimingRecord> kReadyTimingRegister;
extern const RegisterRow<ELTimingRecord> kELTimingRegister;
extern const RegisterRow<ChargeTimingRecord> kChargeTimingRegister;
extern const RegisterRow<IRCustomRecord> kIRCustomRegister;

// Calls `visit` with each of the seven registers in RegisterWords order.
template <class Visit>
void ForEachRegister(Visit&& visit)
{
    visit(kGateModeRegister);
    visit(kGateTimingValueRegister);
    visit(kGateTimingRegister);
    visit(kReadyTimingRegister);
    visit(kELTimingRegister);
    visit(kChargeTimingRegister);
    visit(kIRCustomRegister);
}

inline int32_t Limited(int32_t value, LowerRule lower, int32_t maximum)
{
    if (value > maximum)
        value = maximum;
    if ((lower == LowerRule::AtLeastOne && value <= 0)
        || (lower == LowerRule::NotZero && value == 0))
        value = 1;
    return value;
}

// Applies the show limits to the record itself, then writes each number into
// its edit ("%d") and selects each list's item (an index outside the list
// leaves it without a selection).
template <class Record>
void ShowRecord(Dialog& page, const RegisterRow<Record>& row, Record& record)
{
    for (const FieldRow<Record>& f : row.fields) {
        int32_t& value = record.*f.field;
        value = Limited(value, f.lower, f.showMax);
        if (f.list)
            page.SetCurSel(f.controlId, value);
        else
            page.SetDlgItemInt(f.controlId, value);
    }
}

// Reads each field (a leading decimal integer, else 0; a list's selection,
// -1 for none), applies the read limits, shows the record and returns it as
// the show left it.
template <class Record>
Record ReadRecord(Dialog& page, const RegisterRow<Record>& row)
{
    Record record{};
    for (const FieldRow<Record>& f : row.fields) {
        const int32_t value =
            f.list ? page.GetCurSel(f.controlId) : page.GetDlgItemInt(f.controlId);
        record.*f.field = Limited(value, f.lower, f.readMax);
    }
    ShowRecord(page, row, record);
    return record;
}

// The record a word decodes to. A word of all ones cannot be decoded (the
// module takes it as a request to encode), so it gives the zero record.
template <class Record>
Record DecodeWord(const RegisterRow<Record>& row, uint32_t word)
{
    return word == kEncodeWord ? Record{} : row.decode(word);
}

// The ready command word decoded for the Acquisition page, likewise.
ReadyCommandRecord DecodeReadyCommand(uint32_t word);
