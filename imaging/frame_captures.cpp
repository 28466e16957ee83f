// Frames that are not corrected: a bright or dark capture stored in the
// calibration folder, and the frame that answers the detector initialisation.
#include <cstdio>
#include <cstring>

#include "calibration/bright_list.h"
#include "calibration/calibration_files.h"
#include "core/frame_geometry.h"
#include "imaging/frame_files.h"
#include "imaging/frame_pipeline.h"
#include "kernels/frame_levels.h"
#include "platform/beep.h"

using calibration::InFolder;
using calibration::kCalibrationFolder;

void FramePipeline::storeBrightFrame()
{
    const int level = kernels::brightLevel(reinterpret_cast<const uint16_t*>(m_frames.image()));
    const QString name = calibration::BrightFileName(level);
    // The list names only frames that were written whole.
    if (writeCalibrationFile(InFolder(kCalibrationFolder, name.toStdString()))) {
        m_calibration.AddBrightName(name);
        if (!m_calibration.SaveBrightList())
            tellNotWritten(InFolder(kCalibrationFolder, calibration::kBrightListName));
    }
    m_link.m_nAcqMode = ACQ_NORMAL;
    m_calibration.EnableAfterBrightCapture();
}

void FramePipeline::storeDarkFrame()
{
    writeCalibrationFile(InFolder(kCalibrationFolder, calibration::kDarkName));
    m_link.m_nAcqMode = ACQ_NORMAL;
    m_calibration.CheckCalibrationFiles();
    m_calibration.EnableAfterDarkCapture();
}

void FramePipeline::acknowledgeInitialisation()
{
    // The workstation's beep stands for the 1000 Hz, 100 ms tone.
    platform::beep();
    m_log.AddLog("Detector Init Success");
    // So that the frame then shown is black.
    std::memset(m_frames.image(), 0, frame::kBufferBytes);
    std::memset(m_link.receiveBuffer(), 0, frame::kBufferBytes);
}

bool FramePipeline::writeCalibrationFile(const std::string& path)
{
    const platform::Status written = frame_files::WriteFrame(path, m_frames.image());
    m_calibration.auditTrail().record("calibration.written", path,
                                      written.ok() ? audit::kSuccess : audit::kFailure);
    if (written.ok())
        return true;
    std::fprintf(stderr, "capture: %s\n", written.message().c_str());
    tellNotWritten(path);
    return false;
}

void FramePipeline::tellNotWritten(const std::string& path)
{
    tell(QString::fromStdString(calibration::FileWriteErrorText(path)));
}
