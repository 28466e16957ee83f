// The EI calibration from the exposure on screen.
#include "imaging/exposure_index_calibration.h"

#include <QInputDialog>

#include "calibration/calibration_files.h"
#include "core/frame_geometry.h"
#include "imaging/acquisition_page.h"
#include "imaging/exposure_index_files.h"
#include "imaging/frame_pipeline.h"
#include "platform/services.h"

std::optional<double> askCalibrationKerma(QWidget* owner)
{
    bool ok = false;
    // Starts at 2.5 µGy and accepts 0.01 to 1000 µGy with three decimals; `ok` stays false when
    // the dialog is cancelled.
    const double kerma = QInputDialog::getDouble(
        owner, QStringLiteral("EI Calibration"),
        QStringLiteral("Detector air kerma of the flat exposure on screen (\u00b5Gy, RQA5):"), 2.5,
        0.01, 1000.0, 3, &ok);
    return ok ? std::optional<double>(kerma) : std::nullopt;
}

bool recordExposureOnScreen(QWidget* owner, const FramePipeline& pipeline, const CAcquisition& page,
                            EventLog& log, double kermaUGy)
{
    const WorkingFrameRecord& record = pipeline.workingFrame();
    // The working frame must be complete and corrected, since the calibration is measured through
    // the corrections.
    if (!record.complete || !record.corrected || false) {
        AfxMessage(owner,
                   QStringLiteral("EI Calibration needs a corrected exposure on screen: "
                                  "take a flat exposure at the known kerma first."));
        return false;
    }
    // The calibration goes in the correction folder, beside the frames whose corrections it was
    // measured through.
    const std::string folder = calibration::ReadCorrectionFolder();
    // The frame store's image is read as a kSide by kSide frame of 16-bit values.
    if (const platform::Status recorded = exposure_index::recordCalibrationExposure(
            reinterpret_cast<const uint16_t*>(page.frames().image()), frame::kSide, frame::kSide,
            kermaUGy, folder);
        !recorded.ok()) {
        // The failure is both logged and shown, and false tells the caller that nothing was
        // recorded.
        log.AddLog(QStringLiteral("EI calibration not recorded: ")
                   + QString::fromStdString(recorded.message()));
        AfxMessage(owner, QString::fromStdString(recorded.message()));
        return false;
    }
    // The log line names the kerma and the full path of the calibration file.
    log.AddLog(QStringLiteral("EI calibration: %1 \u00b5Gy recorded in %2")
                   .arg(kermaUGy)
                   .arg(QString::fromStdString(
                       calibration::InFolder(folder, exposure_index::kCalibrationName))));
    return true;
}
