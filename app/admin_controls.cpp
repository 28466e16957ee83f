#include "app/admin_controls.h"

#include "app/vela_dlg.h"
#include "imaging/acquisition_ids.h"
#include "registers/setting_ids.h"

namespace {

constexpr AdminControl setting(int id)
{
    return {AdminControl::Page::Setting, id};
}

constexpr AdminControl acquisition(int id)
{
    return {AdminControl::Page::Acquisition, id};
}

} // namespace

// The timing edits CPVCAP, CPVtoCPV, CPVRDY, SH0, SH1, ELtoRDY, GSCANI and
// GLOOP with their labels and units, then the two frames around them; then
// the Normalization frame, the display-shift list and its button.
const std::array<AdminControl, 28> kAdminControls{{
    setting(1093),
    setting(setting_ids::kIdCpvCap),
    setting(1094),
    setting(1095),
    setting(setting_ids::kIdCpvToCpv),
    setting(1096),
    setting(1097),
    setting(setting_ids::kIdCpvRdy),
    setting(1098),
    setting(1099),
    setting(setting_ids::kIdSh0),
    setting(1100),
    setting(setting_ids::kIdSh1),
    setting(1101),
    setting(1102),
    setting(setting_ids::kIdElToRdy),
    setting(1103),
    setting(1104),
    setting(setting_ids::kIdGateScanInterval),
    setting(1105),
    setting(1106),
    setting(setting_ids::kIdGateLoop),
    setting(1107),
    setting(setting_ids::kIdGateTimingFrame),
    setting(setting_ids::kIdChargeTimingFrame),
    acquisition(acquisition_ids::kIdNormalizationFrame),
    acquisition(acquisition_ids::kIdDisplayShift),
    acquisition(acquisition_ids::kIdNormalization),
}};

void showAdminControls(CVelaDlg& window, bool show)
{
    for (const AdminControl& control : kAdminControls) {
        Dialog& page = control.page == AdminControl::Page::Setting
            ? static_cast<Dialog&>(window.m_Setting)
            : static_cast<Dialog&>(window.m_Acquisition);
        if (page.IsCreated())
            page.ShowItem(control.id, show);
    }
}
