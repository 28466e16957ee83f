// The exposure index of each corrected frame: its value of interest
// (image_quality/value_of_interest.h) read through the correction folder's
// EI calibration (exposure_index_files.h) as EI = 100 x kerma in µGy, the
// target of the current procedure, and DI = 10 log10(EI / EI_T), logged.
//
// Without a usable calibration there is no reading, and the log says once
// (until the reason changes or a reading succeeds) what is missing and how a
// physicist makes it. Costs one pass over the central ninth of the frame and
// two small file reads. GUI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/event_log.h"
#include "core/exposure_reading.h"

class ExposureIndexMeter {
public:
    explicit ExposureIndexMeter(EventLog& log) : m_log(log) { }

    // The reading of a corrected frame of frame::kSide x frame::kSide values.
    std::optional<ExposureReading> measure(const std::uint16_t* frame,
                                           const std::string& correctionFolder);

private:
    void tellOnce(const QString& text);

    EventLog& m_log;
    QString m_lastTold;
};

// "EI 412  DI +2.2", DI with its sign and one decimal.
QString exposureReadingText(const ExposureReading& reading);
