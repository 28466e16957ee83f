/*
 * Builds one ImageLibrary on first use from the library's exported functions and returns it to
 * every later caller. The fused row-noise-and-doubling pass comes from the kernels.
 */
#include "correction/image_library.h"

#include <cstdint>

#include "kernels/frame.h"
#include "kernels/row_noise.h"
#include "zelvar_master.h"

const ImageLibrary& zelvarMasterLibrary()
{
    static const ImageLibrary library{
        .GainOffsetCorrection = ::GainOffsetCorrection,
        .Implement_BPM = ::Implement_BPM,
        .ran_no = ::ran_no,
        .sh_val = ::sh_val,
        .AV = ::AV,
        .MY_Rotate = ::MY_Rotate,
        .ran_no_then_sh_val =
            [](uint8_t* frame, int32_t rows) {
                // As ran_no and sh_val take it: a frame of 16-bit values, else nothing.
                if (frame == nullptr || (reinterpret_cast<std::uintptr_t>(frame) & 1) != 0)
                    return;
                // Treats the bytes as kFrameSide x kFrameSide 16-bit values, which is why a null
                // or odd address is turned away above.
                kernels::rowNoiseSuppressionThenDoubling(reinterpret_cast<uint16_t*>(frame),
                                                         kernels::kFrameSide, kernels::kFrameSide,
                                                         rows);
            },
    };
    return library;
}
