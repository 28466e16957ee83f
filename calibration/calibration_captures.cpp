// The Calibration page's capture commands and the deletion of a bright frame.
// The frame a capture asks for is stored by the frame pipeline, which then
// enables the buttons again (EnableAfterBrightCapture, EnableAfterDarkCapture).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "calibration/bright_list.h"
#include "calibration/calibration_files.h"
#include "calibration/calibration_page.h"
#include "platform/paths.h"
#include "platform/services.h"
#include "registers/configuration_from_pages.h"
#include "resources/calibration_ids.h"

using namespace calibration_ids;
using calibration::InFolder;
using calibration::kCalibrationFolder;

void CCalibration::OnGetBright()
{
    if (!m_gate(Permission::CalibrationCapture, "Get Bright"))
        return;
    sendConfiguration(OptionF6::Clear);
    if (m_link.m_nUnitID < 0)
        return;
    // The box belongs to the administrator view; hidden, it keeps its tick
    // but an ordinary Get Bright takes one frame.
    if (!IsChecked(kIdAverageBright) || !IsItemShown(kIdAverageBright))
        m_averaging.Stop();
    else if (!startAveraging(ACQ_BRIGHT))
        return;
    m_link.m_nAcqMode = ACQ_BRIGHT;
    sendReadyCommand();
    m_log.AddLog(QStringLiteral("Get Bright!"));
    EnableItem(kIdGetDark, false);
    EnableItem(kIdBpmGenerate, false);
}

void CCalibration::OnGetDark()
{
    if (!m_gate(Permission::CalibrationCapture, "Get Dark"))
        return;
    if (m_link.m_nUnitID < 0)
        return;
    m_averaging.Stop();
    captureDark();
}

void CCalibration::captureDark()
{
    sendConfiguration(OptionF6::Set);
    m_link.m_nAcqMode = ACQ_DARK;
    sendReadyCommand();
    m_log.AddLog(QStringLiteral("Get Dark!"));
    EnableItem(kIdGetBright, false);
    EnableItem(kIdBpmGenerate, false);
}

void CCalibration::sendConfiguration(OptionF6 f6)
{
    SendConfiguration(m_link.module(), m_link.m_nUnitID,
                      ReadDetectorConfiguration(m_setting, m_options, f6));
}

void CCalibration::sendReadyCommand()
{
    const ReadyCommandRecord ready = m_options.GetReadyCommand();
    m_link.module().SetReadyCommand(m_link.m_nUnitID, ready.ledLower, ready.ledUpper,
                                    ready.imageMode, ready.act, ready.hsm, ready.readyToStart);
}

void CCalibration::OnDeleteBrightFile()
{
    if (!m_gate(Permission::CalibrationDeletion, "Delete selected Bright file"))
        return;
    const int selected = GetCurSel(kIdBrightList);
    if (selected < 0 || selected >= m_store.brightList().size())
        return;
    const std::string name = m_store.brightList()[selected].toStdString();
    // Only a file of the calibration folder itself: an entry that would lead
    // out of it (or to the folder) leaves the list, and nothing is deleted.
    // unlink, not remove: a folder of that name is never taken away.
    if (!calibration::IsPlainFileName(name)) {
        std::fprintf(stderr,
                     "bright list: \"%s\" is no file of the calibration folder; "
                     "nothing deleted\n",
                     name.c_str());
    } else if (::unlink(paths::findExisting(InFolder(kCalibrationFolder, name)).c_str()) != 0
               && errno != ENOENT) {
        std::fprintf(stderr, "bright list: cannot delete \"%s\": %s\n", name.c_str(),
                     std::strerror(errno));
        m_pAudit->record("calibration.deleted", InFolder(kCalibrationFolder, name),
                         audit::kFailure);
    } else {
        m_pAudit->record("calibration.deleted", InFolder(kCalibrationFolder, name));
    }
    m_store.RemoveBrightName(selected);
    showBrightList();
    if (!SaveBrightList()) {
        AfxMessage(this,
                   QString::fromStdString(calibration::FileWriteErrorText(
                       InFolder(kCalibrationFolder, calibration::kBrightListName))));
    }
}
