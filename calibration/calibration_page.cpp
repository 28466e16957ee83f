#include "calibration/calibration_page.h"

#include <QListWidget>

#include <cstdio>

#include "calibration/calibration_ids.h"
#include "resources/dialog_templates.h"

using namespace calibration_ids;

CCalibration::CCalibration(DetectorLink& link, EventLog& log, CSetting& setting,
                           RegisterOptionView& options, FrameDisplay& display, QWidget* parent)
    : Dialog(dialogTemplate131(), parent), m_link(link), m_log(log), m_setting(setting),
      m_options(options), m_display(display)
{
}

bool CCalibration::LoadBrightList(const std::string& path)
{
    const bool loaded = m_store.LoadBrightList(path);
    showBrightList();
    return loaded;
}

bool CCalibration::SaveBrightList()
{
    if (const std::optional<std::string> error = m_store.SaveBrightList()) {
        std::fprintf(stderr, "bright list: %s\n", error->c_str());
        return false;
    }
    return true;
}

int CCalibration::FindNearestBrightLevel(int level, const std::string& folder)
{
    const int nearest = m_store.FindNearestBrightLevel(level, folder);
    showBrightList();
    return nearest;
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
