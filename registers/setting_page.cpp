// The Setting page: the register records shown in and read from the page's
// controls through the register table, with the limits the detector's timing
// logic can take. Typing has no effect until the page is read, and a read
// never refuses input: it limits and shows what it read.
#include "registers/setting_page.h"

#include <type_traits>

#include "registers/register_table.h"
#include "resources/dialog_templates.h"
#include "resources/setting_ids.h"

using namespace setting_ids;

CSetting::CSetting(QWidget* parent) : Dialog(dialogTemplate133(), parent) { }

bool CSetting::OnInitDialog()
{
    Dialog::OnInitDialog();
    SetDlgItemText(kIdIpAddress, QStringLiteral("192.168.3.121"));
    SetDlgItemText(kIdPort, QStringLiteral("7000"));
    // The default IRCustom word shown below replaces this.
    SetDlgItemText(kIdDetectorReadyTime, QStringLiteral("1000"));
    ShowRegisterWords(kDefaultRegisterSet.words);
    return true;
}

void CSetting::ShowGateMode(GateModeRecord& record)
{
    ShowRecord(*this, kGateModeRegister, record);
}
void CSetting::ShowGateTimingValue(GateTimingValueRecord& record)
{
    ShowRecord(*this, kGateTimingValueRegister, record);
}
void CSetting::ShowGateTiming(GateTimingRecord& record)
{
    ShowRecord(*this, kGateTimingRegister, record);
}
void CSetting::ShowReadyTiming(ReadyTimingRecord& record)
{
    ShowRecord(*this, kReadyTimingRegister, record);
}
void CSetting::ShowELTiming(ELTimingRecord& record)
{
    ShowRecord(*this, kELTimingRegister, record);
}
void CSetting::ShowChargeTiming(ChargeTimingRecord& record)
{
    ShowRecord(*this, kChargeTimingRegister, record);
}
void CSetting::ShowIRCustom(IRCustomRecord& record)
{
    ShowRecord(*this, kIRCustomRegister, record);
}

GateModeRecord CSetting::ReadGateMode()
{
    return ReadRecord(*this, kGateModeRegister);
}
GateTimingValueRecord CSetting::ReadGateTimingValue()
{
    return ReadRecord(*this, kGateTimingValueRegister);
}
GateTimingRecord CSetting::ReadGateTiming()
{
    return ReadRecord(*this, kGateTimingRegister);
}
ReadyTimingRecord CSetting::ReadReadyTiming()
{
    return ReadRecord(*this, kReadyTimingRegister);
}
ELTimingRecord CSetting::ReadELTiming()
{
    return ReadRecord(*this, kELTimingRegister);
}
ChargeTimingRecord CSetting::ReadChargeTiming()
{
    return ReadRecord(*this, kChargeTimingRegister);
}
IRCustomRecord CSetting::ReadIRCustom()
{
    return ReadRecord(*this, kIRCustomRegister);
}

void CSetting::ShowRegisterWords(const RegisterWords& words)
{
    ForEachRegister([&](const auto& row) {
        auto record = DecodeWord(row, words.*row.word);
        ShowRecord(*this, row, record);
    });
}

RegisterWords CSetting::ReadRegisterWords()
{
    RegisterWords words;
    ForEachRegister([&](const auto& row) {
        const auto record = ReadRecord(*this, row);
        words.*row.word = row.encode(record);
        if constexpr (std::is_same_v<std::decay_t<decltype(record)>, ELTimingRecord>)
            m_lastELTiming = record;
    });
    return words;
}
