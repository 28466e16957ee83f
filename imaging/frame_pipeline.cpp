// The reports of a frame transfer: progress, partial frames, failure, and
// the complete frame handed to its mode's branch.
#include "imaging/frame_pipeline.h"

#include <cassert>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstring>
#include <utility>

#include "core/frame_geometry.h"
#include "platform/local_time.h"
#include "platform/services.h"

namespace {

constexpr int kFirstBand = frame::kBands - 1; // the detector sends the bottom band first
constexpr int kStamp = 1;
constexpr unsigned kAllBands = (1u << frame::kBands) - 1;
// Raw files in flight at most: one being written while the next frame is
// corrected and queued behind it.
constexpr std::size_t kRawFileBuffers = 2;

} // namespace

FramePipeline::FramePipeline(DetectorLink& link, EventLog& log, AcquisitionProgressView& progress,
                             FrameStore& frames, DisplaySettings& displaySettings,
                             CalibrationStore& store, CalibrationCaptureView& captures,
                             FrameDisplay& display, QWidget* owner)
    : m_link(link), m_log(log), m_progress(progress), m_frames(frames),
      m_displaySettings(displaySettings), m_store(store), m_calibration(captures),
      m_display(display), m_pOwner(owner)
{
    setRawFileWrite({});
}

void FramePipeline::setRawFileWrite(frame_files::RawFrameWriter::WriteFunction write)
{
    finishWrites();
    m_writer.reset();
    m_writer = std::make_unique<frame_files::RawFrameWriter>(
        [context = &m_writeReports](std::function<void()> report) {
            QMetaObject::invokeMethod(context, std::move(report), Qt::QueuedConnection);
        },
        frame::kBytes, kRawFileBuffers, std::move(write));
}

FramePipeline::~FramePipeline()
{
    m_correction->finish();
}

void FramePipeline::setCorrectionThread(bool own)
{
    m_correction->finish();
    CorrectionWorker::Poster post;
    if (own)
        post = [context = &m_correctionReports](std::function<void()> report) {
            QMetaObject::invokeMethod(context, std::move(report), Qt::QueuedConnection);
        };
    m_correction = std::make_unique<CorrectionWorker>(std::move(post));
}

void FramePipeline::finishCorrection()
{
    m_correction->finish();
}

void FramePipeline::finishWrites()
{
    finishCorrection();
    if (m_writer)
        m_writer->finish();
}

int32_t FramePipeline::HandleImageReport(const ImageReport& report,
                                         const AcquisitionSettings& settings)
{
    assert(m_link.receiveBuffer() != nullptr);

    // Every report comes after the frame before it is in place, shown and
    // queued for its file, as when it was corrected on this thread.
    m_correction->finish();

    // A frame of another exposure ends an averaging run that was left going.
    m_calibration.EndAveragingIfDetectorTaken();

    if (report.nPartA == 0 && report.nFinal == 0) {
        m_nBand = kFirstBand; // first report of a frame
        m_bandsTaken = 0;
    }

    const bool complete = report.nStatus == 1
        && ((report.nDone == report.nTotal && report.nFinal == 0) || report.nFinal == 1);

    if (complete) {
        // A frame that stopped at a calibration error was shown (or not) and
        // told already; the module learns of it from the result.
        if (!handleCompleteFrame(settings))
            return 1;
    } else if (report.nStatus == -1 || report.nStatus == -2) {
        m_log.AddLog("Recv Image Fail");
        m_bandsTaken = 0;
        markPictureNotLatest();
        m_calibration.CaptureFailed();
        // The exposure is over: show the ready command as no longer armed.
        m_progress.ShowExposureOver();
    } else if (report.nStatus == 0 || report.nFinal == 0) {
        // The progress bar takes a positive total and a count whose percentage
        // fits in 32 bits; a report outside that (a total of 0 above all) has
        // no percentage to show, and the bar keeps its place.
        const int64_t done = int64_t(report.nPartA) + int64_t(report.nPartB);
        if (report.nTotal > 0 && done >= INT32_MIN / 100 && done <= INT32_MAX / 100)
            m_progress.ShowProgress(static_cast<int32_t>(done), report.nTotal);
    }

    // A frame has six bands; a further partial report has no band to show.
    if (report.nStatus == 2 && m_link.m_nAcqMode != ACQ_INIT && m_nBand >= 0
        && !settings.fullLoadImage) {
        showPartialFrame();
        --m_nBand;
    }
    return 0;
}

void FramePipeline::LinkLost()
{
    m_bandsTaken = 0;
    m_calibration.EndAveragingOnLinkLoss();
}

bool FramePipeline::handleCompleteFrame(const AcquisitionSettings& settings)
{
    const int32_t mode = m_link.m_nAcqMode;
    if (mode != ACQ_INIT)
        m_log.AddLog("Recv Image Success");
    // Bands shown as they came are in the working frame already, as the
    // module wrote them once for this frame: with all six there, only the
    // bytes after the frame are copied.
    static_assert(frame::kBands * frame::kBandRows == frame::kSide);
    const size_t taken = m_bandsTaken == kAllBands ? frame::kBytes : 0;
    m_bandsTaken = 0;
    std::memcpy(m_frames.image() + taken, m_link.receiveBuffer() + taken,
                frame::kBufferBytes - taken);
    // As the detector sent it, until the normal branch says otherwise; an
    // initialisation frame is cleared, so nothing of it stays.
    m_workingFrame = WorkingFrameRecord{};
    ++m_workingFrameNumber;
    m_workingFrame.complete = mode != ACQ_INIT;
    m_workingFrame.acquired = std::chrono::system_clock::now();
    switch (mode) {
    case ACQ_NORMAL:
        // Shown once corrected; told and stopped at a calibration error.
        return correctNormalFrame(settings);
    // An averaging run stores only the mean of its frames, after the last.
    case ACQ_BRIGHT:
        if (m_calibration.TakeCapturedFrame(m_frames.image()) == AveragingCapture::Next::Store)
            storeBrightFrame();
        break;
    case ACQ_DARK:
        if (m_calibration.TakeCapturedFrame(m_frames.image()) == AveragingCapture::Next::Store)
            storeDarkFrame();
        break;
    case ACQ_INIT:
        acknowledgeInitialisation();
        break;
    default:
        break; // no use for it: only shown
    }
    showFrame();
    return true;
}

void FramePipeline::showPartialFrame()
{
    // Only this band's rows: the rest of the receive buffer still fills, and
    // copying them as well would cost a whole frame per band. The working
    // frame takes the rows too, so the pixel readout agrees with the picture.
    const size_t offset = size_t(m_nBand) * frame::kBandRows * frame::kRowBytes;
    std::memcpy(m_frames.image() + offset, m_link.receiveBuffer() + offset,
                frame::kBandRows * frame::kRowBytes);
    m_bandsTaken |= 1u << m_nBand;
    m_workingFrame = WorkingFrameRecord{}; // part old frame, part new
    ++m_workingFrameNumber;
    m_display.ConvertForDisplay(m_nBand, kStamp);
    m_display.DrawImage();
    if (m_exposureShown)
        m_exposureShown(std::nullopt);
}

void FramePipeline::showFrame()
{
    m_display.ConvertForDisplay(frame::kWholeFrame, kStamp);
    // A whole frame is the latest picture again; the black answer to the
    // initialisation is no exposure to date.
    m_display.SetPictureCaption(QString());
    if (m_link.m_nAcqMode != ACQ_INIT)
        m_lastImageTime = platform::localTimeNow();
    m_display.DrawImage();
    if (m_exposureShown)
        m_exposureShown(m_workingFrame.exposure);
}

void FramePipeline::markPictureNotLatest()
{
    // Bands of the failed frame may have been drawn over the last one: the
    // picture is no exposure of its own until the next whole frame.
    const std::optional<platform::LocalTime>& last = m_lastImageTime;
    m_display.SetPictureCaption(
        last ? QString::asprintf("Transfer failed \u2014 last image from %02d:%02d:%02d",
                                 last->hour, last->minute, last->second)
             : QStringLiteral("Transfer failed \u2014 no complete image yet"));
}

void FramePipeline::tell(const QString& text)
{
    AfxMessage(m_pOwner, text);
}
