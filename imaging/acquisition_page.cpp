// The Acquisition page: its start-up, its commands and the small operations
// the detector events, the frame pipeline and the register commands call.
#include "imaging/acquisition_page.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/frame_geometry.h"
#include "platform/owner_only_folder.h"
#include "platform/paths.h"
#include "platform/services.h"
#include "registers/configuration_from_pages.h"
#include "registers/register_table.h"
#include "resources/acquisition_ids.h"
#include "resources/dialog_templates.h"

using namespace acquisition_ids;

CAcquisition::CAcquisition(DetectorLink& link, EventLog& log, CSetting& setting, FrameStore& frames,
                           DisplaySettings& displaySettings, FrameDisplay& display, QWidget* parent)
    : Dialog(dialogTemplate129(), parent), m_link(link), m_log(log), m_setting(setting),
      m_frames(frames), m_displaySettings(displaySettings), m_display(display)
{
}

CAcquisition::~CAcquisition()
{
    m_displaySettings.setShiftView({});
}

bool CAcquisition::OnInitDialog()
{
    // Base initialisation: the commands, and the radio group shows m_nRotate.
    Dialog::OnInitDialog();
    OnCommand(kIdAcquisition, [this] { OnAcquisition(); });
    OnCommand(kIdReset, [this] { OnResetUnit(); });
    OnCommand(kIdNormalization, [this] { OnNormalization(); });
    OnCommand(kIdBrowse, [this] { OnBrowse(); });
    // The administrator's pick; the list holds "0" .. "8" in order.
    OnCommand(kIdDisplayShift, [this] { m_displaySettings.setShift(GetCurSel(kIdDisplayShift)); });
    const int rotateIds[] = {kIdRotate0, kIdRotate90, kIdRotate180, kIdRotate270};
    for (int code = 0; code < 4; ++code)
        OnCommand(rotateIds[code], [this, code] { m_nRotate = code; });
    CheckRadio(kIdRotate0, m_nRotate);

    m_ready = true;

    ShowReadyCommand(DecodeReadyCommand(kDefaultRegisterSet.ReadyCommand));

    // The list shows the shift from now on (kInitialDisplayShift at start).
    m_displaySettings.setShiftView([this](int shift) { SetCurSel(kIdDisplayShift, shift); });
    SetCurSel(kIdDisplayShift, m_displaySettings.shift());

    m_frames.clearPicture();

    SetProgressRange(kIdProgress, 0, 100);
    SetProgressPos(kIdProgress, 0);

    // The display image becomes black; the first paint of the window shows it.
    m_display.ConvertForDisplay(frame::kWholeFrame, 0);

    m_strFolder = QStringLiteral("C:\\");
    SetDlgItemText(kIdFileName, QStringLiteral("newimage.raw"));

    SetCheck(kIdGainCorrection, true);
    SetCheck(kIdOffsetCorrection, true);
    SetCheck(kIdBpmCorrection, true);
    SetCheck(kIdFullLoadImage, true);

    // A folder that exists already or cannot be made is passed over: the parts
    // that use the folders report what is missing when they need it.
    // Owner-only: patient images, calibration and the audit trail live there.
    (void)files::createOwnerOnlyFolder(paths::findExisting("C:\\DR_DATA").string());
    paths::createFolder("C:\\DR_DATA\\Calibration_data");
    return true;
}

void CAcquisition::OnAcquisition()
{
    const DetectorConfiguration configuration =
        ReadDetectorConfiguration(m_setting, *this, OptionF6::Clear);
    const int32_t unit = m_link.m_nUnitID;
    // Sent even without a connection; the module ignores a negative unit id.
    SendConfiguration(m_link.module(), unit, configuration);
    if (unit < 0) {
        // Nothing else happens, so the operator must be told why.
        m_log.AddLog(kNotConnectedLogLine);
        return;
    }
    m_link.m_nAcqMode = ACQ_NORMAL;
    const ReadyCommandRecord ready = GetReadyCommand();
    SetProgressPos(kIdProgress, 0);
    m_link.module().SetReadyCommand(unit, ready.ledLower, ready.ledUpper, ready.imageMode,
                                    ready.act, ready.hsm, ready.readyToStart);
    m_log.AddLog(QStringLiteral("Ready On"));
}

void CAcquisition::OnResetUnit()
{
    if (m_link.m_nUnitID < 0)
        return;
    m_link.module().ResetVision(m_link.m_nUnitID);
    m_log.AddLog(QStringLiteral("Unit Reset"));
}

void CAcquisition::OnNormalization()
{
    m_display.ConvertForDisplay(frame::kWholeFrame, 0);
    m_display.DrawImage();
}

void CAcquisition::OnBrowse()
{
    const std::optional<QString> folder =
        fileDialogs().pickFolder(this, QStringLiteral("Folder Path.."));
    if (!folder || folder->isEmpty())
        return;
    // The picker hands in a host path; a drive root ("/") already ends with
    // its separator.
    m_strFolder = *folder;
    if (!m_strFolder.endsWith(QLatin1Char('/')) && !m_strFolder.endsWith(QLatin1Char('\\')))
        m_strFolder += QLatin1Char('/');
    SetDlgItemText(kIdFolder, *folder);
}

ReadyCommandRecord CAcquisition::GetReadyCommand()
{
    // The LED lists and "Ready to start" are not read: an exposure always asks
    // for the lower LED on, the upper one off, and the start.
    ReadyCommandRecord record{};
    record.ledLower = 1;
    record.ledUpper = 0;
    record.imageMode = GetCurSel(kIdImageMode);
    record.act = GetCurSel(kIdAct);
    record.hsm = GetCurSel(kIdHsm);
    record.readyToStart = 1;
    return record;
}

void CAcquisition::ShowReadyCommand(const ReadyCommandRecord& record)
{
    SetCurSel(kIdLedLower, record.ledLower);
    SetCurSel(kIdLedUpper, record.ledUpper);
    SetCurSel(kIdImageMode, record.imageMode);
    SetCurSel(kIdReadyToStart, record.readyToStart);
    SetCurSel(kIdAct, record.act);
    SetCurSel(kIdHsm, record.hsm);
}

void CAcquisition::ShowProgress(int32_t done, int32_t total)
{
    // The module always reports a positive total; a report without one says
    // nothing about the progress, so the bar keeps its position.
    if (total <= 0)
        return;
    // Worked out in 64 bits so that an out-of-range count cannot overflow; for
    // every count the detector sends (done x 100 within 32 bits) this is the
    // 32-bit truncated percentage.
    const int64_t percent = int64_t(done) * 100 / total;
    SetProgressPos(kIdProgress, int(std::clamp<int64_t>(percent, INT32_MIN, INT32_MAX)));
    if (percent > 0)
        SetCurSel(kIdReadyToStart, 0); // "Off"
}

AcquisitionSettings CAcquisition::ReadAcquisitionSettings() const
{
    constexpr int kNormalImageMode = 0; // "Normal" in "Capture Memory Test"
    return AcquisitionSettings{
        .corrections =
            {
                .gain = IsChecked(kIdGainCorrection),
                .offset = IsChecked(kIdOffsetCorrection),
                .badPixelMap = IsChecked(kIdBpmCorrection),
                .medianFilter = IsChecked(kIdGFilter),
                .corrections = GetCurSel(kIdImageMode) == kNormalImageMode,
                .rotation = m_nRotate,
            },
        // The folder text ends with its separator; none is added.
        .outputPath = (m_strFolder + GetDlgItemText(kIdFileName)).toStdString(),
        .fullLoadImage = IsChecked(kIdFullLoadImage),
    };
}

void CAcquisition::ShowExposureOver()
{
    ReadyCommandRecord ready = GetReadyCommand();
    ready.readyToStart = 0;
    ShowReadyCommand(ready);
}

void CAcquisition::ShowOption(uint32_t value)
{
    for (int bit = 0; bit < 8; ++bit)
        SetCheck(kIdOptionBit[bit], (value >> bit) & 1u);
}

namespace {

uint32_t optionFromBoxes(const CAcquisition& page)
{
    uint32_t value = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (page.IsChecked(kIdOptionBit[bit]))
            value |= 1u << bit;
    return value;
}

} // namespace

uint32_t CAcquisition::ReadOptionClearF6()
{
    SetCheck(kIdOptionF6, false);
    return optionFromBoxes(*this);
}

uint32_t CAcquisition::ReadOptionSetF6()
{
    SetCheck(kIdOptionF6, true);
    return optionFromBoxes(*this);
}
