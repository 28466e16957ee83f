// "BPM Generate" on the Calibration page: the thresholds from the page, the
// map from the calibration folder's first listed bright frame and its dark
// frame (bad_pixel_map_generation.h), and what the operator is told.
#include <cstdio>

#include "calibration/bad_pixel_map_generation.h"
#include "calibration/calibration_files.h"
#include "calibration/calibration_page.h"
#include "platform/paths.h"
#include "platform/services.h"
#include "resources/calibration_ids.h"

using namespace calibration_ids;
using calibration::InFolder;
using calibration::kCalibrationFolder;

void CCalibration::GenerateBadPixelMap()
{
    if (!m_gate(Permission::BpmGeneration, "BPM Generate"))
        return;
    readThresholds();
    if (m_store.brightList().isEmpty()) {
        tellAndLog(QStringLiteral("No bright frame in the list"));
        return;
    }
    // The first entry, always looked up in the calibration folder, whichever
    // folder the list was last read from.
    const std::string brightPath =
        InFolder(kCalibrationFolder, m_store.brightList().front().toStdString());
    const std::string darkPath = InFolder(kCalibrationFolder, calibration::kDarkName);
    const std::string mapPath = InFolder(kCalibrationFolder, calibration::kBpmName);
    const kernels::BadPixelThresholds thresholds{m_fBrightHigh, m_fBrightLow, m_nDarkHigh,
                                                 m_nDarkLow};

    const calibration::BpmGeneration run = calibration::generateBadPixelMapFile(
        paths::findExisting(brightPath).string(), paths::findExisting(darkPath).string(),
        paths::findExisting(mapPath).string(), thresholds);
    const QString text = QString::fromStdString(
        calibration::bpmGenerationText(run.outcome, brightPath, darkPath, mapPath));
    m_pAudit->record("calibration.written", mapPath,
                     run.outcome == calibration::BpmOutcome::Generated ? audit::kSuccess
                                                                       : audit::kFailure);
    if (run.outcome != calibration::BpmOutcome::Generated) {
        std::fprintf(stderr, "bad pixel map: %s\n", run.reason.c_str());
        tellAndLog(text);
        return;
    }
    m_log.AddLog(text);
    CheckCalibrationFiles();
}

void CCalibration::readThresholds()
{
    if (UpdateData(true))
        return;
    // The platform took none of them and prompted for the first refused one;
    // the others that pass their checks still count.
    for (auto [id, member] :
         {std::pair{kIdBrightHigh, &m_fBrightHigh}, std::pair{kIdBrightLow, &m_fBrightLow}}) {
        if (const auto entry = platform::readFloatEntry(GetDlgItemText(id), 0.0f, kPercentMax);
            entry.value)
            *member = *entry.value;
    }
    for (auto [id, member] :
         {std::pair{kIdDarkLow, &m_nDarkLow}, std::pair{kIdDarkHigh, &m_nDarkHigh}}) {
        if (const auto entry = platform::readUnsignedEntry(GetDlgItemText(id), 0, kCountsMax);
            entry.value)
            *member = *entry.value;
    }
}

void CCalibration::tellAndLog(const QString& text)
{
    AfxMessage(this, text);
    m_log.AddLog(text);
}
