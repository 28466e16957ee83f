// The exposure index of a corrected frame, through the calibration file.
#include "imaging/exposure_index_meter.h"

#include <cmath>

#include "calibration/calibration_files.h"
#include "core/frame_geometry.h"
#include "image_quality/deviation_index.h"
#include "image_quality/signal_transfer.h"
#include "image_quality/value_of_interest.h"
#include "imaging/exposure_index_files.h"
#include "platform/paths.h"
#include "platform/regular_file.h"

namespace {

// The calibration file is read only up to 1 MiB.
constexpr std::size_t kMaxCalibrationBytes = 1 << 20;

const QString kHowToCalibrate = QStringLiteral(
    "a physicist makes it: a flat exposure at a known detector kerma (RQA5), then \"EI "
    "Calibration...\" in the window menu (administrator view) with that kerma in \u00b5Gy");

} // namespace

// Reads and parses the calibration, takes the frame's value of interest, converts it to kerma,
// scales it by 100 into EI, and compares that with the current procedure's target. Each failed
// step logs its reason through tellOnce and gives no reading.
std::optional<ExposureReading> ExposureIndexMeter::measure(const std::uint16_t* frame,
                                                           const std::string& correctionFolder)
{
    const std::string path =
        calibration::InFolder(correctionFolder, exposure_index::kCalibrationName);
    const QString shownPath = QString::fromStdString(path);
    const files::RegularFileRead file = files::readRegularFile(
        paths::findExisting(path).string(), kMaxCalibrationBytes, files::Symlinks::Refuse);
    // A missing file gets the how-to-calibrate hint. Any other read failure reports only the
    // reader's error.
    if (!file.ok) {
        tellOnce(
            file.missing
                ? QStringLiteral("No exposure index: %1 not found; %2")
                      .arg(shownPath, kHowToCalibrate)
                : QStringLiteral("No exposure index: %1").arg(QString::fromStdString(file.error)));
        return std::nullopt;
    }
    const image_quality::Outcome<image_quality::SignalTransfer> calibration =
        image_quality::parseSignalTransferCsv(file.content);
    if (!calibration.ok()) {
        tellOnce(QStringLiteral("No exposure index: %1: %2; %3")
                     .arg(shownPath, QString::fromStdString(calibration.error()), kHowToCalibrate));
        return std::nullopt;
    }
    const image_quality::FrameView view{frame, frame::kSide, frame::kSide};
    const std::uint16_t value = image_quality::valueOfInterest(view);
    const double kerma = calibration.value().kermaOf(value);
    const exposure_index::Target target = exposure_index::currentTarget();
    const std::optional<double> deviation =
        image_quality::deviationIndex(100.0 * kerma, target.exposureIndex);
    // deviationIndex gives no value here, which this message reports as the frame being at or
    // below the calibration's zero.
    if (!deviation) {
        tellOnce(QStringLiteral("No exposure index: the frame's value %1 is at or below the "
                                "calibration's zero; no exposure")
                     .arg(value));
        return std::nullopt;
    }
    // Cleared on success, so a later failure with the same reason as before is logged again.
    m_lastTold.clear();
    ExposureReading reading{100.0 * kerma, target.exposureIndex, *deviation, target.procedure};
    m_log.AddLog(QStringLiteral("Exposure index: %1, target %2 (%3)")
                     .arg(exposureReadingText(reading))
                     .arg(reading.targetExposureIndex)
                     .arg(QString::fromStdString(reading.procedure)));
    return reading;
}

// Drops a message only when it repeats the last one logged. A different reason is logged and
// becomes the new last one.
void ExposureIndexMeter::tellOnce(const QString& text)
{
    if (text == m_lastTold)
        return;
    m_lastTold = text;
    m_log.AddLog(text);
}

QString exposureReadingText(const ExposureReading& reading)
{
    // Rounded first, so that a DI just below 0 reads "+0.0", not "-0.0".
    const double deviation = std::round(reading.deviationIndex * 10.0) / 10.0 + 0.0;
    // The EI is rounded to a whole number, so an EI of 412.4 reads "EI 412".
    return QStringLiteral("EI %1  DI %2")
        .arg(std::lround(reading.exposureIndex))
        .arg(QString::asprintf("%+.1f", deviation));
}
