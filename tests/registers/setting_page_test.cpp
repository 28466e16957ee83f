// The Setting page: its template, the show and read limits of every record,
// and the words it hands to the module.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "registers/register_table.h"
#include "resources/dialog_templates.h"
#include "resources/setting_ids.h"
#include "tests/registers/registers_fixture.h"

using namespace setting_ids;

namespace {

// Compares two records byte for byte with memcmp over sizeof(Record), so every field must match,
// not only the named ones.
template <typename Record>
bool sameRecord(const Record& a, const Record& b)
{
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

class SettingPageTest : public RegistersFixture { };

TEST_F(SettingPageTest, TemplateHasEveryControlInItsStartState)
{
    CSetting& page = setting();

    // Controls visible in the start state.
    const std::vector<int> alwaysVisible = {
        kIdConnect, kIdDisconnect,   kIdReset,         kIdInitial,       kIdIpAddress,
        kIdPort,    kIdExposePeriod, kIdOperationMode, kIdDetectorReady, kIdDetectorReadyTime};
    for (int id : alwaysVisible)
        EXPECT_TRUE(page.IsItemShown(id)) << id;

    // Controls hidden at start. The loop below adds every ID from kIdFirstAdminStatic to
    // kIdLastAdminStatic inclusive.
    std::vector<int> admin = {kIdCpvCap,
                              kIdCpvToCpv,
                              kIdCpvRdy,
                              kIdSh0,
                              kIdSh1,
                              kIdElToRdy,
                              kIdGateScanInterval,
                              kIdGateLoop,
                              kIdGateTimingFrame,
                              kIdChargeTimingFrame};
    for (int id = kIdFirstAdminStatic; id <= kIdLastAdminStatic; ++id)
        admin.push_back(id);
    for (int id : admin)
        EXPECT_FALSE(page.IsItemShown(id)) << id;

    // Controls that the start state never shows.
    const std::vector<int> neverShown = {
        kIdSetNetwork,     kIdTransmitStartVLine, kIdElPulseWidth,   kIdElPeriod,
        kIdUnused,         kIdElControl,          kIdClockSpeed,     kIdFeedbackCap,
        kIdAmpInput,       kIdFilterFrequency,    kIdLineOutputMode, kIdShiftDirection,
        kIdSimulationMode, kIdRoicControlBuf,     kIdEosSequence,    kIdEosdnTiming,
        kIdTimeUnit};
    for (int id : neverShown)
        EXPECT_FALSE(page.IsItemShown(id)) << id;

    // Shown but not editable.
    EXPECT_FALSE(page.IsItemEnabled(kIdDetectorReady));
    EXPECT_FALSE(page.IsItemEnabled(kIdTransmitStartVLine));

    EXPECT_EQ(page.GetDlgItemText(kIdUnused), "0");
    EXPECT_EQ(page.GetDlgItemText(kIdIpAddress), "192.168.3.121");
    EXPECT_EQ(page.GetDlgItemText(kIdPort), "7000");
}

TEST_F(SettingPageTest, NewPageShowsTheMainWindowsDefaultWords)
{
    // The window's own page has since shown the start-up Load Value; a second
    // page shows what creation alone gives.
    CSetting page;
    ASSERT_TRUE(page.Create(nullptr));
    EXPECT_EQ(page.GetDlgItemText(kIdDetectorReadyTime), "1000");
    expectWords(defaultWords(), page.ReadRegisterWords());
}

TEST_F(SettingPageTest, ListsHoldTheirItemsInTheOrderTheRecordIndexesReferTo)
{
    CSetting& page = setting();
    struct Row {
        int id;
        std::vector<const char*> items;
    };
    // Item i of each list is the one that record index i selects, so the order matters as much as
    // the texts.
    const std::vector<Row> rows = {
        {kIdLineOutputMode, {"512 Line Output Mode", "540 Line Output Mode"}},
        {kIdShiftDirection, {"Left Shift Direction", "Right Shift Direction"}},
        {kIdOperationMode, {"Auto Mode", "Semi-Auto Mode", "Manual Mode"}},
        // Loaded the other way round; sorted insertion puts them in this order.
        {kIdSimulationMode, {"Normal Mode", "Simulation Mode"}},
        {kIdRoicControlBuf, {"ROIC Control Buf Off", "ROIC Control Buf On"}},
        {kIdClockSpeed, {"4MHz Operation", "Over 4MHz Operation"}},
        {kIdEosSequence, {"Start->EOSDN->EOSUP", "Start->EOSUP->EOSDN"}},
        {kIdEosdnTiming, {"Ch#262 다음 FSR Clock에 EOSDN 발생", "Ch#262에 EOSDN 발생"}},
        {kIdAmpInput, {"Normal Operation", "AMP Input Off"}},
        {kIdFilterFrequency, {"30KHz(5.3uS), SH1(Time)>53uS", "15KHz(10.6uS), SH1(Time) > 106uS"}},
        {kIdFeedbackCap, {"1.0pF", "1.2pF", "1.4pF", "1.6pF", "1.8pF", "2.0pF", "2.2pF", "2.4pF"}},
        {kIdElControl, {"EL Control Out On", "EL Control Out Off"}},
        {kIdDetectorReady, {"Enable", "Disable"}},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(page.GetItemCount(row.id), int(row.items.size())) << row.id;
        for (size_t i = 0; i < row.items.size(); ++i)
            EXPECT_EQ(page.GetItemString(row.id, int(i)), QString::fromUtf8(row.items[i]))
                << row.id << " item " << i;
    }
}

// Every field of the register table names a control of the page's template,
// a list for a list field and an edit for a number, each control once.
TEST(RegisterTable, FieldsNameTheirControlsOnThePage)
{
    // seen catches a control named by two fields: insert's second member is false on a duplicate.
    std::set<int> seen;
    int fields = 0;
    ForEachRegister([&](const auto& row) {
        for (const auto& field : row.fields) {
            ++fields;
            SCOPED_TRACE(field.controlId);
            EXPECT_TRUE(seen.insert(field.controlId).second);
            const ControlTemplate* control = nullptr;
            // Linear search over the controls of template 133; if an ID were repeated, the last
            // match would be kept.
            for (const ControlTemplate& c : dialogTemplate133().controls)
                if (c.id == field.controlId)
                    control = &c;
            // An ASSERT inside the lambda returns from the lambda only, skipping the rest of this
            // row's fields while later rows are still checked.
            ASSERT_NE(control, nullptr);
            // A list field must name a drop-down list, and a number field an edit.
            EXPECT_EQ(control->kind, field.list ? ControlKind::DropDownList : ControlKind::Edit);
        }
    });
    // GateMode 11, GateTimingValue 2, GateTiming 3, ReadyTiming 2, ELTiming 3,
    // ChargeTiming 3, IRCustom 2.
    EXPECT_EQ(fields, 26);
}

// One row per limit case: type `text` into `id`, read the record, and find
// `value` in the record and `shown` in the edit afterwards.
struct LimitCase {
    const char* name;
    int id;
    const char* text;
    // A function returning one field of a freshly read record, so one loop can cover every record
    // type.
    std::function<int32_t(CSetting&)> read;
    int32_t value;
    const char* shown;
};

// Each helper calls one of the page's Read methods and returns one field. That Read is what limits
// the value and writes it back into the edit.
int32_t cpvCap(CSetting& p)
{
    return p.ReadGateTimingValue().cpvCap;
}
int32_t cpvRdy(CSetting& p)
{
    return p.ReadGateTimingValue().cpvRdy;
}
int32_t expPer(CSetting& p)
{
    return p.ReadGateTiming().exposePeriod;
}
int32_t sh1(CSetting& p)
{
    return p.ReadGateTiming().sh1;
}
int32_t cpvToCpv(CSetting& p)
{
    return p.ReadGateTiming().cpvToCpv;
}
int32_t transmit(CSetting& p)
{
    return p.ReadReadyTiming().transmitStartVLine;
}
int32_t elToRdy(CSetting& p)
{
    return p.ReadReadyTiming().elToRdy;
}
int32_t elPulse(CSetting& p)
{
    return p.ReadELTiming().elPulseWidth;
}
int32_t elPeriod(CSetting& p)
{
    return p.ReadELTiming().elPeriod;
}
int32_t gscani(CSetting& p)
{
    return p.ReadChargeTiming().gateScanInterval;
}
int32_t gloop(CSetting& p)
{
    return p.ReadChargeTiming().gateLoop;
}
int32_t sh0(CSetting& p)
{
    return p.ReadChargeTiming().sh0;
}
int32_t readyTime(CSetting& p)
{
    return p.ReadIRCustom().detectorReadyTime;
}

TEST_F(SettingPageTest, ReadLimitsEveryEditAndShowsTheLimitedValue)
{
    // Text is parsed as a leading number after spaces and an optional sign ("  +12abc" gives 12).
    // Empty or non-numeric text gives 0, which a field with lower bound 1 then raises to 1. Some
    // fields have only an upper bound, so negatives stay; SH1 and Transmit Start V Line are not
    // limited at all.
    const std::vector<LimitCase> cases = {
        {"CPVCAP above 8192", kIdCpvCap, "9000", cpvCap, 8192, "8192"},
        {"CPVCAP negative kept", kIdCpvCap, "-40", cpvCap, -40, "-40"},
        {"CPVCAP empty", kIdCpvCap, "", cpvCap, 0, "0"},
        {"CPVCAP not a number", kIdCpvCap, "abc", cpvCap, 0, "0"},
        {"CPVCAP leading number", kIdCpvCap, "  +12abc", cpvCap, 12, "12"},
        {"CPVRDY above 8192", kIdCpvRdy, "8193", cpvRdy, 8192, "8192"},
        {"EXPPER above 16385", kIdExposePeriod, "20000", expPer, 16385, "16385"},
        {"EXPPER negative kept", kIdExposePeriod, "-3", expPer, -3, "-3"},
        {"SH1 unlimited high", kIdSh1, "123456", sh1, 123456, "123456"},
        {"SH1 unlimited low", kIdSh1, "-123456", sh1, -123456, "-123456"},
        {"CPVtoCPV 0", kIdCpvToCpv, "0", cpvToCpv, 1, "1"},
        {"CPVtoCPV -5", kIdCpvToCpv, "-5", cpvToCpv, 1, "1"},
        {"CPVtoCPV 256", kIdCpvToCpv, "256", cpvToCpv, 255, "255"},
        {"CPVtoCPV empty", kIdCpvToCpv, "", cpvToCpv, 1, "1"},
        {"Transmit Start V Line empty", kIdTransmitStartVLine, "", transmit, 1, "1"},
        {"Transmit Start V Line large kept", kIdTransmitStartVLine, "70000", transmit, 70000,
         "70000"},
        {"ELtoRDY empty", kIdElToRdy, "", elToRdy, 1, "1"},
        {"ELtoRDY above 1023", kIdElToRdy, "1024", elToRdy, 1023, "1023"},
        {"EL Pulse Width above 1023", kIdElPulseWidth, "5000", elPulse, 1023, "1023"},
        {"EL Pulse Width negative kept", kIdElPulseWidth, "-4", elPulse, -4, "-4"},
        {"EL Period above 1023", kIdElPeriod, "1024", elPeriod, 1023, "1023"},
        {"GSCANI empty", kIdGateScanInterval, "", gscani, 1, "1"},
        {"GSCANI above 1023", kIdGateScanInterval, "2000", gscani, 1023, "1023"},
        {"GLOOP empty", kIdGateLoop, "", gloop, 1, "1"},
        {"GLOOP above 255", kIdGateLoop, "300", gloop, 255, "255"},
        {"SH0 empty", kIdSh0, "", sh0, 1, "1"},
        {"SH0 above 255", kIdSh0, "256", sh0, 255, "255"},
        // The read lets 16385 through, the show that follows cuts it to 16383.
        {"Detector Ready Time 16384", kIdDetectorReadyTime, "16384", readyTime, 16383, "16383"},
        {"Detector Ready Time 16385", kIdDetectorReadyTime, "16385", readyTime, 16383, "16383"},
        {"Detector Ready Time 0", kIdDetectorReadyTime, "0", readyTime, 1, "1"},
        {"Detector Ready Time empty", kIdDetectorReadyTime, "", readyTime, 1, "1"},
        {"Detector Ready Time -7 kept", kIdDetectorReadyTime, "-7", readyTime, -7, "-7"},
    };
    CSetting& page = setting();
    // All cases share one page. Each case writes its own edit, so earlier cases only change other
    // fields.
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        page.SetDlgItemText(c.id, QString::fromUtf8(c.text));
        // The read comes first, because it is the read that writes the limited text back into the
        // edit.
        EXPECT_EQ(c.read(page), c.value);
        EXPECT_EQ(page.GetDlgItemText(c.id), QString::fromUtf8(c.shown));
    }
}

TEST_F(SettingPageTest, ShowLimitsApplyToTheRecordItself)
{
    CSetting& page = setting();

    // The detector may report CPVtoCPV 256 (low byte 0xFF of the GateTiming
    // word is 255 + 1); it is shown as it is, and only a read cuts it to 255.
    page.ShowRegisterWords(defaultWordsWith([](RegisterWords& w) { w.GateTiming = 0x09C400FF; }));
    // The show does not cut the number, so 256 appears as is.
    EXPECT_EQ(page.GetDlgItemText(kIdCpvToCpv), "256");
    EXPECT_EQ(page.ReadGateTiming().cpvToCpv, 255);

    // exposePeriod 100, sh1 7, cpvToCpv 0. ShowGateTiming raises cpvToCpv to 1 in the caller's
    // record itself.
    GateTimingRecord gateTiming{100, 7, 0};
    page.ShowGateTiming(gateTiming);
    EXPECT_EQ(gateTiming.cpvToCpv, 1);
    // A ready time of 16384 is cut to 16383 both in the record and in the edit.
    IRCustomRecord irCustom{0, 16384};
    page.ShowIRCustom(irCustom);
    EXPECT_EQ(irCustom.detectorReadyTime, 16383);
    EXPECT_EQ(page.GetDlgItemText(kIdDetectorReadyTime), "16383");
    // A ready time of 0 is raised to 1 in the record.
    irCustom = {1, 0};
    page.ShowIRCustom(irCustom);
    EXPECT_EQ(irCustom.detectorReadyTime, 1);

    // An index outside a list leaves it without a selection.
    GateModeRecord gateMode{};
    // The operation mode list has three items (0 to 2), so index 3 leaves no selection and reads
    // back as -1.
    gateMode.operationMode = 3;
    page.ShowGateMode(gateMode);
    EXPECT_EQ(page.GetCurSel(kIdOperationMode), -1);
}

TEST_F(SettingPageTest, ListWithoutSelectionReadsMinusOneAndIsEncodedSo)
{
    CSetting& page = setting();
    // -1 clears the selection, which the read then reports as -1.
    page.SetCurSel(kIdOperationMode, -1);
    page.SetCurSel(kIdElControl, -1);
    EXPECT_EQ(page.ReadGateMode().operationMode, -1);
    EXPECT_EQ(page.ReadELTiming().elControl, -1);

    // The words are what the module encodes from records holding -1.
    GateModeRecord gateMode = page.ReadGateMode();
    ELTimingRecord elTiming = page.ReadELTiming();
    // The same records are encoded through the module with kEncodeWord; the page's words must
    // match them exactly.
    const uint32_t gateModeWord = ZELVAR_ChangeToGateMode(&gateMode, kEncodeWord);
    const uint32_t elTimingWord = ZELVAR_ChangeToELTiming(&elTiming, kEncodeWord);
    const RegisterWords words = page.ReadRegisterWords();
    EXPECT_EQ(words.GateMode, gateModeWord);
    EXPECT_EQ(words.ELTiming, elTimingWord);
    // m_lastELTiming keeps the ELTiming record from the last read, -1 included.
    EXPECT_EQ(page.m_lastELTiming.elControl, -1);
}

TEST_F(SettingPageTest, ShowThenReadIsTheIdentityWithinTheLimits)
{
    CSetting& page = setting();
    struct Sample {
        GateModeRecord gateMode;
        GateTimingValueRecord gateTimingValue;
        GateTimingRecord gateTiming;
        ReadyTimingRecord readyTiming;
        ELTimingRecord elTiming;
        ChargeTimingRecord chargeTiming;
        IRCustomRecord irCustom;
    };
    // Each sample must survive show then read byte for byte, so none of its values may be touched
    // by a show limit or a read limit. The first two samples sit exactly at the lower and upper
    // limits.
    const std::vector<Sample> samples = {
        // Lower ends.
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {-8192, -1},
         {-16385, -99999, 1},
         {1, 1},
         {0, -1023, -1},
         {1, 1, 1},
         {0, -16383}},
        // Upper ends.
        {{1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 7},
         {8192, 8192},
         {16385, 99999, 255},
         {65535, 1023},
         {1, 1023, 1023},
         {1023, 255, 255},
         {1, 16383}},
        // Values in between, lists on -1 (no selection).
        {{-1, 0, 1, -1, 1, 0, -1, 0, 1, -1, 3},
         {160, 30},
         {2500, 0, 2},
         {4000, 200},
         {-1, 10, 1000},
         {4, 7, 60},
         {-1, 1000}},
    };
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(i);
        // s is a copy because a show may rewrite its record; original keeps the values to compare
        // against.
        Sample s = samples[i];
        const Sample original = s;
        page.ShowGateMode(s.gateMode);
        page.ShowGateTimingValue(s.gateTimingValue);
        page.ShowGateTiming(s.gateTiming);
        page.ShowReadyTiming(s.readyTiming);
        page.ShowELTiming(s.elTiming);
        page.ShowChargeTiming(s.chargeTiming);
        page.ShowIRCustom(s.irCustom);
        // All seven records are shown before any is read, so a read sees every field already set.
        EXPECT_TRUE(sameRecord(page.ReadGateMode(), original.gateMode));
        EXPECT_TRUE(sameRecord(page.ReadGateTimingValue(), original.gateTimingValue));
        EXPECT_TRUE(sameRecord(page.ReadGateTiming(), original.gateTiming));
        EXPECT_TRUE(sameRecord(page.ReadReadyTiming(), original.readyTiming));
        EXPECT_TRUE(sameRecord(page.ReadELTiming(), original.elTiming));
        EXPECT_TRUE(sameRecord(page.ReadChargeTiming(), original.chargeTiming));
        EXPECT_TRUE(sameRecord(page.ReadIRCustom(), original.irCustom));
    }
}

TEST_F(SettingPageTest, DefaultWordsRoundTripThroughThePage)
{
    CSetting& page = setting();
    // GateMode 0x50000067: bits 2..3 of 0x67 (0110 0111) are 01.
    page.ShowRegisterWords(defaultWords());
    // The default IRCustom word 0x03E80000 carries a ready time of 0x03E8 = 1000 ms.
    EXPECT_EQ(page.GetDlgItemText(kIdDetectorReadyTime), "1000");
    // GateMode 0x50000067: operation mode bits 2..3 = 01, "Semi-Auto Mode".
    EXPECT_EQ(page.GetCurSel(kIdOperationMode), 1);
    // The default words come back unchanged after a show and a read.
    expectWords(defaultWords(), page.ReadRegisterWords());
    // ELTiming 0x800A03E8: pulse 0x000A = 10 ms within a period of 0x03E8 = 1000 ms.
    EXPECT_EQ(page.m_lastELTiming.elPulseWidth, 10);
    EXPECT_EQ(page.m_lastELTiming.elPeriod, 1000);
}

} // namespace
