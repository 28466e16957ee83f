// The C interface of libzelvar_master.so over the pixel kernels.
#include "zelvar_master.h"

#include <cstdint>

#include "kernels/bad_pixel_list.h"
#include "kernels/doubling.h"
#include "kernels/frame.h"
#include "kernels/gain_offset.h"
#include "kernels/rotation.h"
#include "kernels/row_noise.h"
#include "kernels/sigma_filter.h"

namespace {

// Frames come from the console's allocated buffers; a pointer that is not
// 2-byte aligned cannot be a frame of 16-bit values.
uint16_t* pixels(uint8_t* p)
{
    return p && (reinterpret_cast<std::uintptr_t>(p) & 1) == 0 ? reinterpret_cast<uint16_t*>(p)
                                                               : nullptr;
}
const uint16_t* pixels(const uint8_t* p)
{
    return pixels(const_cast<uint8_t*>(p));
}

} // namespace

extern "C" {

// The kernels throw nothing. This interface has no error report: a kernel that
// cannot get its small working storage returns false having left the frame as
// it was, and the call simply returns.

void GainOffsetCorrection(uint8_t* frame, const uint8_t* bright, const uint8_t* dark, int32_t kind)
{
    uint16_t* f = pixels(frame);
    const uint16_t* b = pixels(bright);
    const uint16_t* d = pixels(dark);
    if (!f || kind < 1 || kind > 3 || (kind != 2 && !b) || (kind != 1 && !d))
        return;
    kernels::gainOffsetCorrection(f, b, d, kernels::kFrameSide, kernels::kFrameSide, kind);
}

void Implement_BPM(uint8_t* frame, const char* mapPath)
{
    uint16_t* f = pixels(frame);
    if (!f || !mapPath)
        return;
    // The map is read once and held as its list of bad pixels, per calling
    // thread (the console calls from one thread only); a file replaced or
    // rewritten at that path is read again at the next call.
    thread_local kernels::HeldBadPixelMap held;
    if (const kernels::BadPixelList* list = held.at(mapPath))
        kernels::badPixelListCorrection(f, *list);
}

void ran_no(uint8_t* frame, int32_t n)
{
    if (uint16_t* f = pixels(frame))
        kernels::rowNoiseSuppression(f, kernels::kFrameSide, kernels::kFrameSide, n);
}

void sh_val(uint8_t* frame)
{
    if (uint16_t* f = pixels(frame))
        kernels::doubleValues(f, kernels::kFramePixels);
}

void AV(uint8_t* frame)
{
    if (uint16_t* f = pixels(frame))
        kernels::sigmaFilter(f, kernels::kFrameSide, kernels::kFrameSide);
}

void MY_Rotate(uint8_t* frame, int32_t code)
{
    if (uint16_t* f = pixels(frame))
        kernels::rotate(f, kernels::kFrameSide, code);
}

} // extern "C"
