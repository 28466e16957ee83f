// The Detector QA window's captures through the console's detector link.
//
// An exposure is programmed as the Acquisition page programs one (the
// Setting page's registers, the page's option mask with F6 cleared, or set
// for a dark frame, and its ready command), but in ACQ_QUALITY: the frame
// pipeline keeps the frame as the detector sent it, uncorrected, and shows
// it. The window is told after each drawing of the working frame and takes
// the frame here; the mode then returns to ACQ_NORMAL. GUI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/detector_link.h"
#include "core/event_log.h"
#include "core/working_frame.h"

class CSetting;
class RegisterOptionView;

namespace quality {

class QualityCapture {
public:
    // Everything given must outlive the capture.
    QualityCapture(DetectorLink& link, EventLog& log, CSetting& setting,
                   RegisterOptionView& options);

    // Programs and arms the detector for one frame, with an exposure or
    // (dark) without. False, logged, when no detector is connected.
    bool expose(bool dark);
    bool waiting() const { return m_waiting; }
    // The exposure period (EXPPER, ms) of the registers an exposure sends.
    std::int32_t exposurePeriodMs();

    // After each drawing of the working frame: when it is the whole,
    // uncorrected frame the exposure asked for, copies `pixels` into `frame`,
    // returns the link to ACQ_NORMAL and answers true.
    bool takeFrame(const WorkingFrameRecord& record, const std::uint16_t* pixels, std::size_t count,
                   std::vector<std::uint16_t>& frame);

    // Stops waiting; the link returns to ACQ_NORMAL if it is still in ACQ_QUALITY.
    void cancel();

private:
    DetectorLink& m_link;
    EventLog& m_log;
    CSetting& m_setting;
    RegisterOptionView& m_options;
    bool m_waiting = false;
    std::chrono::system_clock::time_point m_armedAt{};
};

// The correction folder's bad pixel map ("BPM.raw"), read as the frame
// pipeline reads it: a regular file, no symbolic link, of exactly `pixels`
// values. Nothing, with the reason in `why`, otherwise.
std::optional<std::vector<std::uint16_t>> readBadPixelMap(std::size_t pixels, std::string& why);

} // namespace quality
