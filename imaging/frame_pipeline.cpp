#include "imaging/frame_pipeline.h"

#include <cassert>
#include <climits>
#include <cstring>

#include "core/frame_geometry.h"
#include "imaging/acquisition_ids.h"
#include "imaging/acquisition_page.h"
#include "platform/local_time.h"

namespace {

constexpr int kFirstBand = frame::kBands - 1; // the detector sends the bottom band first
constexpr int kStamp = 1;

} // namespace

FramePipeline::FramePipeline(DetectorLink& link, EventLog& log, CAcquisition& acquisition,
                             FrameDisplay& display)
    : m_link(link), m_log(log), m_acquisition(acquisition), m_display(display)
{
}

int32_t FramePipeline::HandleImageReport(const ImageReport& report)
{
    CAcquisition& page = m_acquisition;
    assert(page.m_pImage != nullptr && m_link.m_pRecvBuffer != nullptr);

    if (report.nPartA == 0 && report.nFinal == 0)
        m_nBand = kFirstBand; // first report of a frame

    const bool complete = report.nStatus == 1
        && ((report.nDone == report.nTotal && report.nFinal == 0) || report.nFinal == 1);

    if (complete) {
        handleCompleteFrame();
    } else if (report.nStatus == -1 || report.nStatus == -2) {
        m_log.AddLog("Recv Image Fail");
        // The exposure is over: show the ready command as no longer armed.
        ReadyCommandRecord ready = page.GetReadyCommand();
        ready.readyToStart = 0;
        page.ShowReadyCommand(ready);
    } else if (report.nStatus == 0 || report.nFinal == 0) {
        // The progress bar takes a positive total and a count whose percentage
        // fits in 32 bits; a report outside that (a total of 0 above all) has
        // no percentage to show, and the bar keeps its place.
        const int64_t done = int64_t(report.nPartA) + int64_t(report.nPartB);
        if (report.nTotal > 0 && done >= INT32_MIN / 100 && done <= INT32_MAX / 100)
            page.ShowProgress(static_cast<int32_t>(done), report.nTotal);
    }

    // A frame has six bands; a further partial report has no band to show.
    if (report.nStatus == 2 && !page.IsChecked(acquisition_ids::kIdFullLoadImage)
        && m_link.m_nAcqMode != ACQ_INIT && m_nBand >= 0) {
        showPartialFrame();
        --m_nBand;
    }
    return 0;
}

void FramePipeline::handleCompleteFrame()
{
    uint8_t* image = m_acquisition.m_pImage;
    if (m_link.m_nAcqMode != ACQ_INIT)
        m_log.AddLog("Recv Image Success");
    std::memcpy(image, m_link.m_pRecvBuffer, frame::kBufferBytes);
    if (m_link.m_nAcqMode == ACQ_INIT) {
        // The detector answered Initial: acknowledge it and show black. The
        // workstation's beep stands for the 1000 Hz, 100 ms tone.
        platform::beep();
        m_log.AddLog("Detector Init Success");
        std::memset(image, 0, frame::kBufferBytes);
        std::memset(m_link.m_pRecvBuffer, 0, frame::kBufferBytes);
    }
    showFrame();
}

void FramePipeline::showPartialFrame()
{
    // Only this band's rows: the rest of the receive buffer still fills, and
    // copying them as well would cost a whole frame per band. The working
    // frame takes the rows too, so the pixel readout agrees with the picture.
    const size_t offset = size_t(m_nBand) * frame::kBandRows * frame::kRowBytes;
    std::memcpy(m_acquisition.m_pImage + offset, m_link.m_pRecvBuffer + offset,
                frame::kBandRows * frame::kRowBytes);
    m_display.ConvertForDisplay(m_nBand, kStamp);
    m_display.DrawImage();
}

void FramePipeline::showFrame()
{
    m_display.ConvertForDisplay(frame::kWholeFrame, kStamp);
    m_display.DrawImage();
}
