// The frame pipeline: what happens to each EV_IMAGE report.
//
// This stage moves the progress bar, shows partial frames band by band,
// acknowledges the initialisation frame and shows every other complete frame
// as received; the calibration corrections, rotation and the raw output file
// come with the full correction pipeline.
#include <cassert>
#include <climits>
#include <cstdint>
#include <cstring>

#include "app/vela_dlg.h"
#include "imaging/image_view.h"
#include "platform/local_time.h"

namespace {

constexpr int kIdFullLoadImage = 1022; // Acquisition page: clear shows partial frames
constexpr int kWholeFrame = 255;
constexpr int kFirstBand = 5; // the detector sends the bottom band first
constexpr int kStamp = 1;

void showFrame(CVelaDlg& w)
{
    ConvertForDisplay(w, kWholeFrame, kStamp);
    DrawImage(w);
}

} // namespace

int32_t CVelaDlg::HandleImageReport(const ImageReport& report)
{
    CAcquisition& page = m_Acquisition;
    assert(page.m_pImage != nullptr && m_pRecvBuffer != nullptr);

    if (report.nPartA == 0 && report.nFinal == 0)
        m_nBand = kFirstBand; // first report of a frame

    const bool complete = report.nStatus == 1
        && ((report.nDone == report.nTotal && report.nFinal == 0) || report.nFinal == 1);

    if (complete) {
        if (m_nAcqMode != ACQ_INIT)
            AddLog("Recv Image Success");
        std::memcpy(page.m_pImage, m_pRecvBuffer, ZELVAR_IMAGE_BUFFER_BYTES);
        if (m_nAcqMode == ACQ_INIT) {
            // The detector answered Initial: acknowledge it and show black. The
            // workstation's beep stands for the 1000 Hz, 100 ms tone.
            platform::beep();
            AddLog("Detector Init Success");
            std::memset(page.m_pImage, 0, ZELVAR_IMAGE_BUFFER_BYTES);
            std::memset(m_pRecvBuffer, 0, ZELVAR_IMAGE_BUFFER_BYTES);
        }
        showFrame(*this);
    } else if (report.nStatus == -1 || report.nStatus == -2) {
        AddLog("Recv Image Fail");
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
    if (report.nStatus == 2 && !page.IsChecked(kIdFullLoadImage) && m_nAcqMode != ACQ_INIT
        && m_nBand >= 0) {
        std::memcpy(page.m_pImage, m_pRecvBuffer, ZELVAR_IMAGE_BUFFER_BYTES);
        ConvertForDisplay(*this, m_nBand, kStamp);
        DrawImage(*this);
        --m_nBand;
    }
    return 0;
}
