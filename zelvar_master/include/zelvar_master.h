/*
 * zelvar_master.h - the image-processing library (libzelvar_master.so).
 *
 * Six functions working in place on a frame of 3072 x 3072 unsigned 16-bit
 * values, low byte first, top row first (the first 18,874,368 bytes of the
 * byte buffer passed in). Deterministic; thread-compatible (no shared state).
 * The exact arithmetic of each function is documented at its declaration.
 */
#ifndef ZELVAR_MASTER_H
#define ZELVAR_MASTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZELVAR_MASTER_API __attribute__((visibility("default")))
#else
#define ZELVAR_MASTER_API
#endif

ZELVAR_MASTER_API void GainOffsetCorrection(uint8_t* frame, const uint8_t* bright, const uint8_t* dark, int32_t kind);
ZELVAR_MASTER_API void Implement_BPM(uint8_t* frame, const char* mapPath);
ZELVAR_MASTER_API void ran_no(uint8_t* frame, int32_t n);
ZELVAR_MASTER_API void sh_val(uint8_t* frame);
ZELVAR_MASTER_API void AV(uint8_t* frame);
ZELVAR_MASTER_API void MY_Rotate(uint8_t* frame, int32_t code);

#ifdef __cplusplus
}
#endif

#endif /* ZELVAR_MASTER_H */
