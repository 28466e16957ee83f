// The DICOM file of an exported frame: the attributes the frame's record,
// the archive settings, the patient and the window give it.
#pragma once

#include <cstdint>
#include <vector>

#include "archive_console/exported_frame.h"
#include "archive_console/patient_entry.h"
#include "archive_io/archive_settings.h"
#include "archive_io/dicom_image_info.h"
#include "archive_io/display_window.h"
#include "archive_io/status.h"

// The bits stored of the frame: 15 when the corrections ran (the doubling
// fills 15 bits), else 14, the detector's own depth. A frame with a value
// above that (a test pattern, a frame from elsewhere) gets as many bits as
// its largest value needs, so that every frame can be written.
int bitsStoredForFrame(const ExportedFrame& frame);

// The DICOM attributes of the frame, not yet completed (UIDs, an anonymous
// patient's id): the patient and order of the procedure picked from the
// worklist, in its series as its next image, or else the patient typed in
// (or "Anonymous"), marked as entered by hand; the acquisition time, bits
// stored, the rotation applied, the pixel spacing, orientation, intent and
// UID root of the settings, `window` for presentation, and the exposure
// index when the frame has one. Counts the image among its procedure's.
archive::DicomImageInfo dicomInfoForFrame(const ExportedFrame& frame,
                                          const archive::ArchiveSettings& settings,
                                          const PatientEntry& patient,
                                          const archive::DisplayWindow& window);

// Completes `info` and encodes the frame into `bytes` (a whole DICOM file).
archive::Status encodeFrameDicom(const ExportedFrame& frame, archive::DicomImageInfo& info,
                                 std::vector<std::uint8_t>& bytes);
