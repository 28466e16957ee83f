/*
 * Lists which controls on the Setting, Acquisition and Calibration pages make up the administrator
 * view, with the permission each needs, and shows or hides them for a role. showControlsFor goes
 * through the 34 entries, finds the page each one is on and sets its visibility from roleAllows,
 * skipping pages not yet created. It then does the same for the window's menu entries. The
 * detector quality window is also cancelled and hidden when quality measurement is not allowed.
 * showAdminControls is the two-state form: the administrator's role, or nobody.
 */
#include "app/admin_controls.h"

#include <QAction>

#include "app/vela_dlg.h"
#include "resources/acquisition_ids.h"
#include "resources/calibration_ids.h"
#include "resources/setting_ids.h"

namespace {

// The timing edits program the detector's registers; the display shift
// chooses which bits of the corrected frame are seen; the averaged captures
// write calibration frames.
constexpr AdminControl setting(int id)
{
    return {AdminControl::Page::Setting, id, Permission::RegisterWrites};
}

constexpr AdminControl acquisition(int id)
{
    return {AdminControl::Page::Acquisition, id, Permission::ImageQualityMeasurement};
}

constexpr AdminControl calibration(int id)
{
    return {AdminControl::Page::Calibration, id, Permission::CalibrationCapture};
}

} // namespace

// The timing edits CPVCAP, CPVtoCPV, CPVRDY, SH0, SH1, ELtoRDY, GSCANI and
// GLOOP with their labels and units, then the two frames around them; then
// the Normalization frame, the display-shift list and its button; then the
// "Dark Average" group with its button, count, progress and the bright box.
const std::array<AdminControl, 34> kAdminControls{{
    setting(setting_ids::kIdCpvCapLabel),
    setting(setting_ids::kIdCpvCap),
    setting(setting_ids::kIdCpvCapUnit),
    setting(setting_ids::kIdCpvToCpvLabel),
    setting(setting_ids::kIdCpvToCpv),
    setting(setting_ids::kIdCpvToCpvUnit),
    setting(setting_ids::kIdCpvRdyLabel),
    setting(setting_ids::kIdCpvRdy),
    setting(setting_ids::kIdCpvRdyUnit),
    setting(setting_ids::kIdSh0Label),
    setting(setting_ids::kIdSh0),
    setting(setting_ids::kIdSh1Label),
    setting(setting_ids::kIdSh1),
    setting(setting_ids::kIdSh0Sh1Unit),
    setting(setting_ids::kIdElToRdyLabel),
    setting(setting_ids::kIdElToRdy),
    setting(setting_ids::kIdElToRdyUnit),
    setting(setting_ids::kIdGateScanIntervalLabel),
    setting(setting_ids::kIdGateScanInterval),
    setting(setting_ids::kIdGateScanIntervalUnit),
    setting(setting_ids::kIdGateLoopLabel),
    setting(setting_ids::kIdGateLoop),
    setting(setting_ids::kIdGateLoopUnit),
    setting(setting_ids::kIdGateTimingFrame),
    setting(setting_ids::kIdChargeTimingFrame),
    acquisition(acquisition_ids::kIdNormalizationFrame),
    acquisition(acquisition_ids::kIdDisplayShift),
    acquisition(acquisition_ids::kIdNormalization),
    calibration(calibration_ids::kIdDarkAverageFrame),
    calibration(calibration_ids::kIdDarkAverage),
    calibration(calibration_ids::kIdDarkAverageLabel),
    calibration(calibration_ids::kIdDarkAverageCount),
    calibration(calibration_ids::kIdDarkAverageDone),
    calibration(calibration_ids::kIdAverageBright),
}};

void showControlsFor(CVelaDlg& window, std::optional<OperatorRole> role)
{
    // With no role nothing is allowed, so logging out hides every listed control and menu entry.
    const auto allowed = [role](Permission action) { return role && roleAllows(*role, action); };
    for (const AdminControl& control : kAdminControls) {
        // Any page other than Setting or Acquisition is taken to be the calibration page.
        Dialog& page = control.page == AdminControl::Page::Setting
            ? static_cast<Dialog&>(window.settingPage())
            : control.page == AdminControl::Page::Acquisition
            ? static_cast<Dialog&>(window.acquisitionPage())
            : static_cast<Dialog&>(window.calibrationPage());
        // Pages not yet created are skipped, so this call sets nothing on their controls.
        if (page.IsCreated())
            page.ShowItem(control.id, allowed(control.permission));
    }
    // A missing menu entry is skipped. PACS and worklist settings share the archive permission.
    if (QAction* entry = window.pacsSettingsEntry())
        entry->setVisible(allowed(Permission::ArchiveSettings));
    if (QAction* entry = window.worklistSettingsEntry())
        entry->setVisible(allowed(Permission::ArchiveSettings));
    if (QAction* entry = window.eiCalibrationEntry())
        entry->setVisible(allowed(Permission::ImageQualityMeasurement));
    if (QAction* entry = window.detectorQaEntry())
        entry->setVisible(allowed(Permission::ImageQualityMeasurement));
    // Hiding its menu entry does not close a window that is already open, so a running measurement
    // is cancelled and the window hidden.
    if (QualityWindow* quality = window.detectorQaWindow();
        quality != nullptr && !allowed(Permission::ImageQualityMeasurement)) {
        quality->cancel();
        quality->hide();
    }
    if (QAction* entry = window.accountsEntry())
        entry->setVisible(allowed(Permission::AccountManagement));
}

void showAdminControls(CVelaDlg& window, bool show)
{
    // true becomes the Administrator role and false becomes no role, which hides everything.
    showControlsFor(window, show ? std::optional(OperatorRole::Administrator) : std::nullopt);
}
