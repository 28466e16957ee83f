// Dialog template 132: the network settings dialog ("Set Network Info").
//
// One row per value the detector is given: its address, subnet mask, default
// gateway and DNS server in address controls, and its TCP port in an edit;
// the DHCP box beside the port stays hidden. OK and Cancel at the bottom.
#include "resources/dialog_templates.h"

#include "resources/network_dlg_ids.h"

using namespace network_dlg_ids;

namespace {

constexpr int kLabelX = 10;
constexpr int kLabelWidth = 64;
constexpr int kFieldX = 80;
constexpr int kRowHeight = 14;

ControlTemplate label(int y, std::string text)
{
    return {kStaticId, ControlKind::Static, kLabelX, y + 2,     kLabelWidth,
            8,         std::move(text),     {},      kStyleNone};
}

ControlTemplate address(int id, int y)
{
    return {id, ControlKind::IpAddress, kFieldX, y, 100, kRowHeight, {}, {}, kStyleNone};
}

} // namespace

const DialogTemplate& dialogTemplate132()
{
    static const DialogTemplate t{
        132,
        "Set Network Info",
        196,
        128,
        false,
        "MS Shell Dlg",
        8,
        {
            label(10, "IP Address"),
            address(kIdIPAddress, 10),
            label(28, "Subnet Mask"),
            address(kIdSubnetMask, 28),
            label(46, "Default Gateway"),
            address(kIdGateway, 46),
            label(64, "DNS Server"),
            address(kIdDNSServer, 64),
            label(82, "TCP Port"),
            {kIdPort, ControlKind::Edit, kFieldX, 82, 50, kRowHeight, {}, {}, kStyleBorder},
            {kIdDhcp, ControlKind::CheckBox, 140, 84, 40, 10, "DHCP", {}, kStyleHidden},
            {kIdOk, ControlKind::DefaultButton, 40, 106, 50, kRowHeight, "OK", {}, kStyleNone},
            {kIdCancel, ControlKind::Button, 106, 106, 50, kRowHeight, "Cancel", {}, kStyleNone},
        },
    };
    return t;
}
