/*
 * zelvar_master.h - the image-processing library (libzelvar_master.so).
 *
 * Six functions working in place on a frame of 3072 x 3072 unsigned 16-bit
 * values, low byte first, top row first (the first 18,874,368 bytes of the
 * byte buffer passed in). The console calls them in this order for a normal
 * acquisition: GainOffsetCorrection, Implement_BPM (when "BPM Correction" is
 * ticked), the 3 x 3 median filter ("G-Filter", optional), ran_no(frame, 2),
 * sh_val, AV, then MY_Rotate (correction/correct_frame.h).
 *
 * Common rules:
 * - Frame buffers must be 2-byte aligned, as every allocated buffer is, and
 *   must not overlap one another. A null or misaligned frame pointer is
 *   ignored (the call does nothing).
 * - Deterministic: the same input gives the same output bit for bit, on every
 *   machine and with any number of cores.
 * - The calls run on the caller's thread and return when the frame is done;
 *   for a full frame they use up to all cores (at most 8) through short-lived
 *   worker threads, and fall back to the caller's thread alone if a thread
 *   cannot be started. Calls on different frames may run concurrently.
 * - No call allocates a frame-sized buffer, except Implement_BPM's map buffer
 *   described there. Small working storage (rows, offsets, histograms) is
 *   allocated per call. No exception leaves the library: should that small
 *   storage be unavailable, the call returns early and the frame may be
 *   partly processed.
 * - Host byte order must be little-endian (x86-64, AArch64), like the files.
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

/*
 * Offset and gain (flat-field) correction with a bright frame and a dark
 * frame taken on this detector. Per pixel, with raw the frame's value:
 *   kind 0: the frame is left as it is (no clamp either);
 *   kind 2 (offset): v = raw - dark;
 *   kind 1 (gain):   v = raw x M1 / bright,  M1 = mean of bright over the frame;
 *   kind 3 (both):   v = (raw - dark) x M3 / (bright - dark),
 *                    M3 = mean of (bright - dark) over the frame (all pixels);
 *   any other kind:  the frame is left as it is.
 * Kinds 1 and 3 compute in IEEE single precision: M = the exact integer sum
 * divided by 9,437,184 in double precision, rounded to float; then
 * q = float(numerator) x M / float(denominator), rounded half up to an
 * integer after the clamp. Every kind but 0 clamps the result to 0..16383.
 * A pixel whose denominator is 0 or negative (no response above dark: a dead
 * pixel) is set to 0 and left for the bad pixel correction to fill.
 * bright may be null for kind 2 and dark for kind 1; a null frame the kind
 * needs makes the call do nothing.
 */
ZELVAR_MASTER_API void GainOffsetCorrection(uint8_t* frame, const uint8_t* bright,
                                            const uint8_t* dark, int32_t kind);

/*
 * Bad pixel correction. mapPath is a path of the host's file system, opened
 * as it stands: the console turns its own path text ("...\BPM.raw") into
 * the host path of the existing file first, letter case resolved, as for
 * every file it opens. It names the bad pixel map: 3072 x 3072
 * little-endian 16-bit values in frame order, exactly 18,874,368 bytes, 0 for
 * a usable pixel; 1, and indeed any value other than 0, marks a defective one.
 * Each marked pixel becomes the mean, rounded half up, of the unmarked pixels
 * among its 8 neighbours. Where all of them are marked (inside a cluster) the
 * search widens square ring by square ring, up to radius 4 (a 9 x 9 window,
 * enough for the centre of a 7 x 7 cluster), and takes the mean of the
 * unmarked pixels on the first ring that has any; a marked pixel with none
 * within radius 4 keeps its value. Windows
 * are clipped at the frame's edges. The seam rows are whole marked rows, so
 * each of their pixels becomes the mean of the three pixels above and the
 * three below it; a marked column likewise takes its left and right
 * neighbours. Only unmarked pixels are read, so the result does not depend
 * on the order in which marked pixels are filled.
 * If the map is missing, unreadable, a symbolic link, not a regular file
 * (a FIFO or a device is refused at once, never waited on) or not exactly
 * 18,874,368 bytes long, the frame is left unchanged (there is no error
 * report in this interface).
 * The map is held between calls: a call reads the file only when it is not
 * the one read last at mapPath (another file put there, or its size or
 * modification time changed, to the nanosecond); otherwise it looks at the
 * file's identity (one lstat) and uses what it read then. A map replaced by
 * a new one, or rewritten in place, is therefore used at the next call.
 * Time: reading a map costs about one read of it plus a pass over it; a call
 * with the map held costs a few reads per marked pixel. A marked pixel inside
 * a large marked area costs up to 80 reads, so a map marking nearly the
 * whole frame takes a second or two.
 * Memory: per calling thread, the held map as a list, one bit per pixel
 * (1,179,648 bytes) plus 5 bytes per marked pixel, released when the thread
 * ends; while a map is read, one map-sized buffer (18,874,368 bytes) for the
 * length of that call.
 */
ZELVAR_MASTER_API void Implement_BPM(uint8_t* frame, const char* mapPath);

/*
 * Row (line) noise suppression. The read-out adds a small offset to whole
 * rows that changes from frame to frame; each row's offset is measured
 * against the n rows above and the n below it and taken off.
 * For row y the reference rows are y-n .. y+n clipped to the frame (c rows,
 * row y included). For each column x:
 *   D(x) = c x v(y, x) - (sum of v over the reference rows in column x),
 * c times the pixel's excess over the local mean of its column. The row's
 * offset comes from two lower medians (of N values, the ((N-1)/2)th smallest):
 *   m0 = median of the D(x) between -64c and 64c - 1 (if there are none, the
 *        row is left as it is);
 *   m1 = median of the D(x) between m0 - 64c and m0 + 64c - 1.
 * Columns where the row stands out from its neighbours by more than 64
 * counts belong to an object's edge, not to row noise, and are left out
 * however much of the row they cover; the second window, centred on the
 * first estimate, keeps that cut from biasing the offset towards 0.
 * The offset is held in 1/256 count, o = floor((512 x m1 + c) / (2c)), and
 * each pixel becomes floor((256 v - o + 128) / 256), clamped to 0..65535.
 * All offsets are measured on the frame as it was before the call. n is
 * clamped to 32; n of 0 or less leaves the frame unchanged. The console
 * passes 2. Against 2n + 1 rows, row noise that varies slowly from row to
 * row cannot be told from the image and stays; the row-to-row part goes.
 * Memory: 12 kB of offsets and a few rows of working storage per thread.
 */
ZELVAR_MASTER_API void ran_no(uint8_t* frame, int32_t n);

/*
 * Doubles every value, saturating at 32767: v = min(2v, 32767). The corrected
 * 14-bit range 0..16383 then fills 15 bits, which the console shows whole
 * with display shift 7.
 */
ZELVAR_MASTER_API void sh_val(uint8_t* frame);

/*
 * Edge-preserving noise averaging: a sigma filter over the 3 x 3
 * neighbourhood. The threshold T comes from the frame's own noise: m is the
 * lower median of |v(y, x+1) - v(y, x)| over every 16th row (rows 0, 16, ...,
 * 3056), and T = floor((2097 m + 500) / 1000), about twice the pixel noise's
 * standard deviation for Gaussian noise (m = 0.954 sigma). Each pixel that is
 * not on the frame's border becomes the mean, rounded half up, of those of
 * the 9 values of its 3 x 3 neighbourhood (itself included) that differ from
 * it by at most T; a step larger than T is therefore not blurred, while a
 * flat region is averaged over most of its 9 values. The outermost rows and
 * columns are left unchanged. Every output is computed from the frame as it
 * was before the call.
 * Memory: no copy of the frame; each worker keeps two rows of the unfiltered
 * frame, and the rows at the edges of the workers' blocks are copied first.
 */
ZELVAR_MASTER_API void AV(uint8_t* frame);

/*
 * Rotates the square frame clockwise by code x 90 degrees, in place: code 1
 * moves the pixel at row r, column c to row c, column 3071 - r, so the top
 * left pixel goes to the top right; code 2 is a half turn, code 3 a quarter
 * turn counter-clockwise. Code 0, and any code outside 0..3, leaves the
 * frame unchanged.
 * Memory: 32 kB of tiles per worker; no copy of the frame.
 */
ZELVAR_MASTER_API void MY_Rotate(uint8_t* frame, int32_t code);

#ifdef __cplusplus
}
#endif

#endif /* ZELVAR_MASTER_H */
