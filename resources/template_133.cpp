// Dialog template 133: the Setting page.
//
// Top to bottom: the "Network Setting" frame (address, port and the connection
// buttons), the "Parameter Setting" frame with the operator's register fields
// and the two administrator frames 1108 and 1109 (timing edits the login
// dialog shows and hides), and below the page's visible area the controls that
// are never shown but still hold register fields (the remaining gate mode lists,
// the EL timing and Transmit Start V Line) and the two controls no operation
// uses (1062, 1067).
#include "resources/dialog_templates.h"

#include "resources/setting_ids.h"

namespace {

using namespace setting_ids;

constexpr int kLabelHeight = 8;
constexpr int kEditHeight = 12;
constexpr int kListHeight = 14;

ControlTemplate label(int id, int x, int y, int width, std::string text,
                      uint32_t style = kStyleNone)
{
    return {id, ControlKind::Static, x, y, width, kLabelHeight, std::move(text), {}, style};
}

ControlTemplate edit(int id, int x, int y, int width, uint32_t style = kStyleNone,
                     std::string text = {}, std::string name = {})
{
    return {id,
            ControlKind::Edit,
            x,
            y,
            width,
            kEditHeight,
            std::move(text),
            {},
            style | kStyleBorder,
            std::move(name)};
}

// `name` for a list that no label or frame beside it names.
ControlTemplate list(int id, int x, int y, int width, std::vector<std::string> items,
                     uint32_t style = kStyleNone, std::string name = {})
{
    return {id,    ControlKind::DropDownList,
            x,     y,
            width, kListHeight,
            {},    std::move(items),
            style, std::move(name)};
}

ControlTemplate frame(int id, int x, int y, int width, int height, std::string caption,
                      uint32_t style = kStyleNone)
{
    return {id, ControlKind::GroupBox, x, y, width, height, std::move(caption), {}, style};
}

ControlTemplate button(int id, int x, int y, int width, int height, std::string caption,
                       uint32_t style = kStyleNone)
{
    return {id, ControlKind::Button, x, y, width, height, std::move(caption), {}, style};
}

// One administrator row: label, edit and unit, all hidden until an admin login.
void adminRow(std::vector<ControlTemplate>& controls, int labelId, int editId, int unitId, int y,
              std::string text, std::string unit)
{
    controls.push_back(label(labelId, 17, y + 2, 190, std::move(text), kStyleHidden));
    controls.push_back(edit(editId, 209, y, 30, kStyleHidden));
    controls.push_back(label(unitId, 242, y + 2, 20, std::move(unit), kStyleHidden));
}

std::vector<ControlTemplate> settingControls()
{
    std::vector<ControlTemplate> c;

    // Network Setting.
    c.push_back(frame(kStaticId, 7, 6, 262, 58, "Network Setting"));
    c.push_back(label(kStaticId, 13, 21, 42, "IP Address :"));
    c.push_back({kIdIpAddress, ControlKind::IpAddress, 55, 18, 80, 14, {}, {}, kStyleNone});
    c.push_back(label(kStaticId, 141, 21, 42, "Port Number"));
    c.push_back(edit(kIdPort, 185, 19, 34));
    c.push_back(button(kIdSetNetwork, 223, 18, 40, 14, "Set Network", kStyleHidden));
    c.push_back(button(kIdConnect, 13, 38, 58, 20, "Connect"));
    c.push_back(button(kIdDisconnect, 76, 38, 58, 20, "Disconnect"));
    c.push_back(button(kIdReset, 139, 38, 58, 20, "Reset"));
    c.push_back(button(kIdInitial, 202, 38, 60, 20, "Initial"));

    // Parameter Setting: what the operator sees in the ordinary view.
    c.push_back(frame(kStaticId, 7, 70, 262, 212, "Parameter Setting"));
    c.push_back(label(kStaticId, 14, 86, 100, "Operation Mode"));
    c.push_back(
        list(kIdOperationMode, 150, 84, 110, {"Auto Mode", "Semi-Auto Mode", "Manual Mode"}));
    c.push_back(label(kStaticId, 14, 102, 130, "EXPPER (Expose Period Time)"));
    c.push_back(edit(kIdExposePeriod, 150, 100, 50));
    c.push_back(label(kStaticId, 204, 102, 22, "mSec"));
    c.push_back(label(kStaticId, 14, 118, 100, "Detector Ready"));
    // Shown so the operator sees it, disabled so that it cannot be changed.
    c.push_back(list(kIdDetectorReady, 150, 116, 50, {"Enable", "Disable"}, kStyleDisabled));
    c.push_back(label(kStaticId, 14, 134, 100, "Detector Ready Time"));
    c.push_back(edit(kIdDetectorReadyTime, 150, 132, 50));
    c.push_back(label(kStaticId, 204, 134, 22, "mSec"));

    // Administrator view: gate IC timing.
    c.push_back(frame(kIdGateTimingFrame, 12, 148, 252, 56, {}, kStyleHidden));
    adminRow(c, kIdCpvCapLabel, kIdCpvCap, kIdCpvCapUnit, 160,
             "CPVCAP (CPV Width, ROIC Read Out Time)", "uSec");
    adminRow(c, kIdCpvToCpvLabel, kIdCpvToCpv, kIdCpvToCpvUnit, 176,
             "CPVtoCPV (CPV1 to CPV2 Delay Time on Ready Period)", "uSec");
    adminRow(c, kIdCpvRdyLabel, kIdCpvRdy, kIdCpvRdyUnit, 192,
             "CPVRDY (CPV Width on Ready Period Time)", "uSec");

    // Administrator view: charge integration and ready timing. SH0 and SH1 share
    // one row and one unit, the way the detector's timing chart pairs them.
    c.push_back(frame(kIdChargeTimingFrame, 12, 206, 252, 72, {}, kStyleHidden));
    c.push_back(label(kIdSh0Label, 17, 220, 130, "Charge Integration Timing              SH0",
                      kStyleHidden));
    c.push_back(edit(kIdSh0, 149, 218, 30, kStyleHidden));
    c.push_back(label(kIdSh1Label, 190, 220, 16, "SH1", kStyleHidden));
    c.push_back(edit(kIdSh1, 209, 218, 30, kStyleHidden));
    c.push_back(label(kIdSh0Sh1Unit, 242, 220, 20, "uSec", kStyleHidden));
    adminRow(c, kIdElToRdyLabel, kIdElToRdy, kIdElToRdyUnit, 234,
             "ELtoRDY (EL to Gate IC Start Delay Time)", "mSec");
    adminRow(c, kIdGateScanIntervalLabel, kIdGateScanInterval, kIdGateScanIntervalUnit, 250,
             "GSCANI (Gate Scan Interval)", "mSec");
    adminRow(c, kIdGateLoopLabel, kIdGateLoop, kIdGateLoopUnit, 266,
             "GLOOP (Gate IC SCAN Loop Number on READY Activated)", "mSec");

    // Never shown: they still carry their register fields through every show,
    // read, configuration call and parameter file.
    c.push_back(frame(kStaticId, 7, 290, 96, 26, "INTB, TFT Amp - Noise Test", kStyleHidden));
    c.push_back(
        list(kIdAmpInput, 12, 301, 86, {"Normal Operation", "AMP Input Off"}, kStyleHidden));
    c.push_back(frame(kStaticId, 107, 290, 92, 26, "Speed", kStyleHidden));
    c.push_back(
        list(kIdClockSpeed, 112, 301, 82, {"4MHz Operation", "Over 4MHz Operation"}, kStyleHidden));
    c.push_back(frame(kStaticId, 7, 318, 44, 26, "AG", kStyleHidden));
    c.push_back(list(kIdFeedbackCap, 12, 329, 34,
                     {"1.0pF", "1.2pF", "1.4pF", "1.6pF", "1.8pF", "2.0pF", "2.2pF", "2.4pF"},
                     kStyleHidden));
    c.push_back(frame(kStaticId, 55, 318, 144, 26, "FCTRL, Select Noise Filter", kStyleHidden));
    c.push_back(list(kIdFilterFrequency, 60, 329, 134,
                     {"30KHz(5.3uS), SH1(Time)>53uS", "15KHz(10.6uS), SH1(Time) > 106uS"},
                     kStyleHidden));

    c.push_back(frame(kStaticId, 7, 346, 192, 40, "Timing Chart", kStyleHidden));
    c.push_back(label(kStaticId, 12, 359, 66, "Transmit Start V Line", kStyleHidden));
    c.push_back(edit(kIdTransmitStartVLine, 80, 357, 26, kStyleHidden | kStyleDisabled));
    c.push_back(list(kIdElControl, 110, 357, 84, {"EL Control Out On", "EL Control Out Off"},
                     kStyleHidden, "EL Control"));
    c.push_back(label(kStaticId, 12, 373, 46, "EL Pulse Width", kStyleHidden));
    c.push_back(edit(kIdElPulseWidth, 60, 371, 22, kStyleHidden));
    c.push_back(label(kStaticId, 84, 373, 16, "mSec", kStyleHidden));
    c.push_back(label(kStaticId, 102, 373, 32, "EL Period", kStyleHidden));
    c.push_back(edit(kIdElPeriod, 136, 371, 22, kStyleHidden));
    c.push_back(label(kStaticId, 160, 373, 16, "mSec", kStyleHidden));

    // Gate mode lists kept in alphabetical order. Three are loaded out of that
    // order; the sorted insertion puts them right, and the record's indexes
    // refer to the sorted order.
    constexpr uint32_t kSortedHidden = kStyleSorted | kStyleHidden;
    c.push_back(list(kIdLineOutputMode, 205, 290, 64,
                     {"512 Line Output Mode", "540 Line Output Mode"}, kSortedHidden,
                     "Line Output Mode"));
    c.push_back(list(kIdShiftDirection, 205, 303, 64,
                     {"Left Shift Direction", "Right Shift Direction"}, kSortedHidden,
                     "Shift Direction"));
    c.push_back(list(kIdSimulationMode, 205, 316, 64, {"Simulation Mode", "Normal Mode"},
                     kSortedHidden, "Simulation Mode"));
    c.push_back(list(kIdRoicControlBuf, 205, 329, 64,
                     {"ROIC Control Buf On", "ROIC Control Buf Off"}, kSortedHidden,
                     "ROIC Control Buf"));
    c.push_back(list(kIdEosSequence, 205, 342, 64, {"Start->EOSDN->EOSUP", "Start->EOSUP->EOSDN"},
                     kSortedHidden, "EOS Sequence"));
    c.push_back(list(kIdEosdnTiming, 205, 355, 64,
                     {"Ch#262에 EOSDN 발생", "Ch#262 다음 FSR Clock에 EOSDN 발생"}, kSortedHidden,
                     "EOSDN Timing"));
    c.push_back(list(kIdTimeUnit, 205, 368, 30, {"mSec", "Sec"}, kSortedHidden, "Time Unit"));
    c.push_back(edit(kIdUnused, 239, 369, 30, kStyleHidden, "0", "Unused"));

    return c;
}

} // namespace

const DialogTemplate& dialogTemplate133()
{
    static const DialogTemplate t{
        .id = 133,
        .caption = "",
        .width = 276,
        .height = 389,
        .child = true,
        .controls = settingControls(),
    };
    return t;
}
