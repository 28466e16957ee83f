// The Calibration page: its preparation and the calibration store on show.
#include "calibration/calibration_page.h"

#include <QListWidget>
#include <QSlider>

#include <cstdio>

#include "calibration/calibration_files.h"
#include "kernels/bad_pixel_detection.h"
#include "platform/durable_file.h"
#include "platform/paths.h"
#include "platform/services.h"
#include "resources/calibration_ids.h"
#include "resources/dialog_templates.h"

using namespace calibration_ids;
using calibration::InFolder;
using calibration::kCalibrationFolder;

namespace {

// The range of the brightness slider is the detector's 14-bit range either
// way; the contrast slider is in percent.
constexpr int kBrightnessLimit = 16383;
constexpr int kContrastLimit = 100;

} // namespace

CCalibration::CCalibration(DetectorLink& link, EventLog& log, CSetting& setting,
                           RegisterOptionView& options, DisplaySettings& displaySettings,
                           FrameDisplay& display, QWidget* parent)
    : Dialog(dialogTemplate131(), parent), m_link(link), m_log(log), m_setting(setting),
      m_options(options), m_displaySettings(displaySettings), m_display(display)
{
    m_store.setBrightListRefilledHandler([this] { showBrightList(); });
    BindFloat(kIdBrightHigh, m_fBrightHigh, 0.0f, kPercentMax);
    BindFloat(kIdBrightLow, m_fBrightLow, 0.0f, kPercentMax);
    BindUnsigned(kIdDarkLow, m_nDarkLow, 0, kCountsMax);
    BindUnsigned(kIdDarkHigh, m_nDarkHigh, 0, kCountsMax);

    OnCommand(kIdGetBright, [this] { OnGetBright(); });
    OnCommand(kIdGetDark, [this] { OnGetDark(); });
    OnCommand(kIdDarkAverage, [this] { OnDarkAverage(); });
    OnCommand(kIdDeleteBrightFile, [this] { OnDeleteBrightFile(); });
    OnCommand(kIdBpmGenerate, [this] { GenerateBadPixelMap(); });
    OnCommand(kIdSaveBmp, [this] { SaveDisplayBmp(); });
    OnSliderReleased(kIdBrightnessSlider, [this] { OnBrightSliderReleased(); });
    OnSliderReleased(kIdContrastSlider, [this] { OnContrastSliderReleased(); });
}

bool CCalibration::OnInitDialog()
{
    Dialog::OnInitDialog();
    CheckCalibrationFiles();

    // The members take the defaults with their edits: a threshold refused
    // before any was accepted falls back on what the page showed first.
    const kernels::BadPixelThresholds defaults;
    m_fBrightHigh = defaults.brightHigh;
    m_fBrightLow = defaults.brightLow;
    m_nDarkHigh = defaults.darkHigh;
    m_nDarkLow = defaults.darkLow;
    SetDlgItemText(kIdBrightHigh, QStringLiteral("25"));
    SetDlgItemText(kIdBrightLow, QStringLiteral("25"));
    SetDlgItemText(kIdDarkHigh, QStringLiteral("900"));
    SetDlgItemText(kIdDarkLow, QStringLiteral("900"));
    SetDlgItemText(kIdDarkAverageCount, QStringLiteral("20"));
    SetDlgItemText(kIdDarkAverageDone, QStringLiteral("0"));
    // Before the steps that need the calibration folder: the sliders must
    // work on a first start too, when the folder holds no list yet.
    prepareSliders();

    if (!LoadBrightList(InFolder(kCalibrationFolder, calibration::kBrightListName)))
        return true;

    const std::string settingIni = InFolder(kCalibrationFolder, calibration::kSettingIniName);
    if (const platform::Status written = files::writeFileDurably(
            paths::findExisting(settingIni).string(), calibration::kSettingIniText);
        !written.ok()) {
        std::fprintf(stderr, "calibration page: %s\n", written.message().c_str());
        AfxMessage(this,
                   QStringLiteral("Check Setting.ini\n\n") + QString::fromStdString(settingIni));
        return true;
    }
    return true;
}

void CCalibration::prepareSliders()
{
    const struct {
        int id;
        int limit;
        int tick;
        int page;
    } sliders[] = {
        {kIdBrightnessSlider, kBrightnessLimit, 128, 128},
        {kIdContrastSlider, kContrastLimit, 1, 10},
    };
    for (const auto& s : sliders) {
        SetSliderRange(s.id, -s.limit, s.limit);
        if (auto* slider = item<QSlider>(s.id)) {
            slider->setTickInterval(s.tick); // the sliders draw no marks at it
            slider->setPageStep(s.page);
        }
        SetSliderPos(s.id, 0);
    }
    // The sliders start at 0; the shift is the pipeline's and the Acquisition page's.
    m_displaySettings.brightness = 0;
    m_displaySettings.contrast = 0;
}

bool CCalibration::LoadBrightList(const std::string& path)
{
    const bool loaded = m_store.LoadBrightList(path);
    showBrightList();
    return loaded;
}

bool CCalibration::SaveBrightList()
{
    if (const platform::Status saved = m_store.SaveBrightList(); !saved.ok()) {
        std::fprintf(stderr, "bright list: %s\n", saved.message().c_str());
        return false;
    }
    return true;
}

int CCalibration::FindNearestBrightLevel(int level, const std::string& folder)
{
    return m_store.FindNearestBrightLevel(level, folder); // shown by the refill handler
}

void CCalibration::CheckCalibrationFiles()
{
    m_store.CheckCalibrationFiles();
    showIndicators();
}

void CCalibration::AddBrightName(const QString& name)
{
    if (m_store.ContainsExactly(name))
        return;
    m_store.InsertBrightName(name);
    showBrightList();
}

void CCalibration::EnableAfterBrightCapture()
{
    EnableItem(kIdGetDark, true);
    EnableItem(kIdBpmGenerate, true);
}

void CCalibration::EnableAfterDarkCapture()
{
    EnableItem(kIdGetBright, true);
    EnableItem(kIdBpmGenerate, true);
}

void CCalibration::showBrightList()
{
    // The store keeps the sorted control's own order, so its names go in as
    // they stand and land at the same indexes.
    auto* list = item<QListWidget>(kIdBrightList);
    if (list == nullptr)
        return;
    list->clear();
    list->addItems(m_store.brightList());
}

void CCalibration::showIndicators()
{
    SetDlgItemText(kIdDarkIndicator, m_store.darkIndicator());
    SetDlgItemText(kIdBpmIndicator, m_store.bpmIndicator());
}
