// The C interface of libzelvar_master.so over the pixel kernels.
#include "zelvar_master.h"

#include <cstdint>
#include <memory>
#include <new>

#include "kernels/bad_pixels.h"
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
    // One map-sized buffer per calling thread, allocated at the first call and
    // reused by every later one (the console calls from one thread only).
    thread_local std::unique_ptr<uint16_t[]> map;
    if (!map)
        map.reset(new (std::nothrow) uint16_t[kernels::kFramePixels]);
    if (!map || !kernels::readBadPixelMap(mapPath, map.get()))
        return;
    kernels::badPixelCorrection(f, map.get(), kernels::kFrameSide, kernels::kFrameSide);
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
