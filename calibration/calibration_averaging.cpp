// Averaged captures on the Calibration page (administrator view): a run of
// bright or dark frames whose mean is stored in place of a single frame.
// The pipeline feeds each frame of the run through TakeCapturedFrame; the
// page asks the detector for the next one until the run is complete.
#include "calibration/calibration_files.h"
#include "calibration/calibration_page.h"
#include "platform/services.h"
#include "resources/calibration_ids.h"

using namespace calibration_ids;

void CCalibration::OnDarkAverage()
{
    if (!m_gate(Permission::CalibrationCapture, "Dark average"))
        return;
    if (m_link.m_nUnitID < 0)
        return;
    if (startAveraging(ACQ_DARK))
        captureDark();
}

bool CCalibration::startAveraging(int32_t mode)
{
    const platform::Entry<uint32_t> count =
        platform::readUnsignedEntry(GetDlgItemText(kIdDarkAverageCount),
                                    AveragingCapture::kMinFrames, AveragingCapture::kMaxFrames);
    if (!count.value) {
        PromptForEntry(kIdDarkAverageCount, count.prompt);
        return false;
    }
    m_nAveragingMode = mode;
    if (!m_averaging.Start(*count.value)) {
        tellAndLog(averagingName() + QStringLiteral(" needs more memory"));
        return false;
    }
    SetDlgItemInt(kIdDarkAverageDone, 0);
    m_log.AddLog(QStringLiteral("%1 Start (%2 frames)").arg(averagingName()).arg(*count.value));
    return true;
}

AveragingCapture::Next CCalibration::TakeCapturedFrame(uint8_t* frame)
{
    if (!m_averaging.IsRunning())
        return AveragingCapture::Next::Store;
    const uint32_t frames = m_averaging.frames();
    const uint32_t received = m_averaging.received() + 1;
    const AveragingCapture::Next next = m_averaging.Add(reinterpret_cast<uint16_t*>(frame));
    SetDlgItemInt(kIdDarkAverageDone, int(received));
    if (next == AveragingCapture::Next::Store)
        m_log.AddLog(QStringLiteral("%1 End (%2 frames)").arg(averagingName()).arg(frames));
    else
        sendReadyCommand();
    return next;
}

void CCalibration::EndAveragingIfDetectorTaken()
{
    // The run keeps the detector in its capture mode between its frames;
    // any other mode means something else asked for the next frame.
    if (m_averaging.IsRunning() && m_link.m_nAcqMode != m_nAveragingMode)
        endAveraging(QStringLiteral("the detector was taken for another exposure"));
}

void CCalibration::EndAveragingOnLinkLoss()
{
    if (m_averaging.IsRunning())
        endAveraging(QStringLiteral("the link to the detector was lost"));
}

void CCalibration::endAveraging(const QString& why)
{
    const uint32_t received = m_averaging.received();
    const uint32_t frames = m_averaging.frames();
    stopRun();
    m_log.AddLog(QStringLiteral("%1 Stopped (%2 of %3 frames): %4; nothing stored")
                     .arg(averagingName())
                     .arg(received)
                     .arg(frames)
                     .arg(why));
}

void CCalibration::stopRun()
{
    m_averaging.Stop();
    if (m_nAveragingMode == ACQ_DARK)
        EnableAfterDarkCapture();
    else
        EnableAfterBrightCapture();
}

void CCalibration::CaptureFailed()
{
    if (!m_averaging.IsRunning())
        return;
    const uint32_t failed = m_averaging.received() + 1;
    const uint32_t frames = m_averaging.frames();
    stopRun();
    m_link.m_nAcqMode = ACQ_NORMAL;
    const bool dark = m_nAveragingMode == ACQ_DARK;
    const QString what =
        QStringLiteral("%1 Failed (frame %2 of %3)").arg(averagingName()).arg(failed).arg(frames);
    m_log.AddLog(what);
    // Nothing of the run was stored: the calibration folder is as it was.
    const QString kept = dark ? QString::fromStdString(calibration::InFolder(
                                    calibration::kCalibrationFolder, calibration::kDarkName))
            + QStringLiteral(" is unchanged.")
                              : QStringLiteral("No bright frame was stored.");
    AfxMessage(this, what + QStringLiteral("\n\n") + kept);
}

QString CCalibration::averagingName() const
{
    return m_nAveragingMode == ACQ_DARK ? QStringLiteral("Dark Average")
                                        : QStringLiteral("Bright Average");
}
