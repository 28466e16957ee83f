/*
 * Runs gain and offset, the bad pixel map, the median filter, row noise with the doubling, and the
 * sigma step in that fixed order, through the given library, and only in Normal image mode. Every
 * frame is then rotated. The returned record says which of these steps ran, so callers can
 * describe the pixels.
 */
#include "correction/correct_frame.h"

#include <cstdio>

#include "kernels/frame.h"
#include "kernels/median_filter.h"

namespace correction {

int gainOffsetKind(bool gain, bool offset)
{
    // Gain is bit 0 and offset is bit 1: both on gives 1 + 2 = 3, offset alone gives 2.
    return (gain ? 1 : 0) + (offset ? 2 : 0);
}

CorrectionRecord correctFrame(const CorrectionSettings& settings, uint8_t* frame,
                              const CalibrationReferences& references, const ImageLibrary& library)
{
    CorrectionRecord record;
    if (settings.corrections) {
        // Kind 0 too: the library leaves the frame as it is then.
        record.gainOffsetKind = gainOffsetKind(settings.gain, settings.offset);
        library.GainOffsetCorrection(frame, references.bright, references.dark,
                                     record.gainOffsetKind);
        // An empty map path skips the step even when it is asked for, and badPixels stays false.
        if (settings.badPixelMap && !references.badPixelMap.empty()) {
            library.Implement_BPM(frame, references.badPixelMap.c_str());
            record.badPixels = true;
        }
        if (settings.medianFilter) {
            record.medianFiltered = kernels::medianFilter3x3(
                reinterpret_cast<uint16_t*>(frame), kernels::kFrameSide, kernels::kFrameSide);
            if (!record.medianFiltered)
                std::fprintf(stderr,
                             "G-Filter: no memory for the working copy; frame left unfiltered\n");
        }
        // The fused pass is used when it is set; otherwise ran_no and sh_val run one after the
        // other.
        if (library.ran_no_then_sh_val) {
            library.ran_no_then_sh_val(frame, kRowNoiseReach);
        } else {
            library.ran_no(frame, kRowNoiseReach);
            library.sh_val(frame);
        }
        library.AV(frame);
        record.corrected = true;
    }
    library.MY_Rotate(frame, settings.rotation);
    record.rotation = settings.rotation;
    return record;
}

} // namespace correction
