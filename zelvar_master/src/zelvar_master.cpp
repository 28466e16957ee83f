// zelvar_master.cpp - the C interface of libzelvar_master.so over the kernels.
#include "zelvar_master.h"

#include <cstdint>
#include <memory>
#include <new>

#include "kernels.h"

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

// Each call catches everything: the only exception the kernels can raise is
// running out of memory for their small working storage, and then the call
// returns with the frame possibly part processed.

void GainOffsetCorrection(uint8_t* frame, const uint8_t* bright, const uint8_t* dark, int32_t kind)
{
    uint16_t* f = pixels(frame);
    const uint16_t* b = pixels(bright);
    const uint16_t* d = pixels(dark);
    if (!f || kind < 1 || kind > 3 || (kind != 2 && !b) || (kind != 1 && !d))
        return;
    try {
        zm::gainOffsetCorrection(f, b, d, zm::kFrameSide, zm::kFrameSide, kind, 0);
    } catch (...) {
    }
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
        map.reset(new (std::nothrow) uint16_t[zm::kFramePixels]);
    if (!map || !zm::readBadPixelMap(mapPath, map.get()))
        return;
    try {
        zm::badPixelCorrection(f, map.get(), zm::kFrameSide, zm::kFrameSide, 0);
    } catch (...) {
    }
}

void ran_no(uint8_t* frame, int32_t n)
{
    uint16_t* f = pixels(frame);
    if (!f)
        return;
    try {
        zm::rowNoiseSuppression(f, zm::kFrameSide, zm::kFrameSide, n, 0);
    } catch (...) {
    }
}

void sh_val(uint8_t* frame)
{
    uint16_t* f = pixels(frame);
    if (!f)
        return;
    try {
        zm::doubleValues(f, zm::kFramePixels, 0);
    } catch (...) {
    }
}

void AV(uint8_t* frame)
{
    uint16_t* f = pixels(frame);
    if (!f)
        return;
    try {
        zm::sigmaFilter(f, zm::kFrameSide, zm::kFrameSide, 0);
    } catch (...) {
    }
}

void MY_Rotate(uint8_t* frame, int32_t code)
{
    uint16_t* f = pixels(frame);
    if (!f)
        return;
    try {
        zm::rotate(f, zm::kFrameSide, code, 0);
    } catch (...) {
    }
}

} // extern "C"
