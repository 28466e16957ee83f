// "EI Calibration..." (the window menu, administrator view): the corrected
// flat exposure on screen, at the detector air kerma the physicist read off
// the dosemeter, becomes a line of the correction folder's EI calibration
// (exposure_index_files.h). GUI thread only.
#pragma once

#include <optional>

#include "core/event_log.h"

class CAcquisition;
class FramePipeline;
class QWidget;

// Asks for the kerma in a small dialog; nothing when cancelled.
std::optional<double> askCalibrationKerma(QWidget* owner);

// Records the working frame at `kermaUGy`, logged; a frame that is no
// corrected whole exposure, or a file that cannot be written, is told in a
// message box and records nothing. True when recorded.
bool recordExposureOnScreen(QWidget* owner, const FramePipeline& pipeline, const CAcquisition& page,
                            EventLog& log, double kermaUGy);
