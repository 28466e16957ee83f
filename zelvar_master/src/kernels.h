// kernels.h - the pixel kernels behind libzelvar_master.so, over plain buffers.
//
// Every kernel works on a row-major plane of `width` x `height` unsigned 16-bit
// values (native byte order, which is little-endian on every host we build
// for), so that the tests can run them on small odd sizes; the C interface in
// zelvar_master.h calls them on the full 3072 x 3072 frame.
//
// Each operation comes twice: `...Reference` is obvious scalar code and the
// definition of the result (it may copy the plane; only tests call it); the plain name is the fast
// version (vectorisable loops, row blocks, `threads` worker threads, runtime dispatch between AVX2
// and baseline code). The two give bit-for-bit the same result for every
// input and every thread count; tests/zelvar_master checks that.
//
// `threads` = 0 picks the number of cores for a frame that pays for it (see
// autoThreads); any other value is used as given (tests use 1, 2 and 3).
// Buffers passed to one call must not overlap unless the call says so.
#ifndef ZELVAR_MASTER_KERNELS_H
#define ZELVAR_MASTER_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace zm {

constexpr int kFrameSide = 3072;
constexpr std::size_t kFramePixels = std::size_t(kFrameSide) * kFrameSide;
constexpr std::size_t kFrameBytes = kFramePixels * 2; // 18,874,368
constexpr int kCorrectedMax = 16383;                  // 14-bit detector range
constexpr int kDoubledMax = 32767;                    // 15-bit range after doubling

// Worker count for a plane of `pixels` values when the caller asked for 0.
int autoThreads(std::size_t pixels);

// ---- Gain and offset (flat-field) correction -------------------------------
// kind 0: nothing. kind 2: v = raw - dark.
// kind 1: v = raw x M1 / bright, M1 = mean of bright over the plane.
// kind 3: v = (raw - dark) x M3 / (bright - dark), M3 = mean of (bright - dark).
// Arithmetic of kinds 1 and 3, per pixel, in IEEE single precision:
//   M = float(double(exact integer sum) / double(pixel count));
//   q = float(numerator) * M / float(denominator);  (one product, one quotient)
//   v = trunc(min(max(q, 0), 16383) + 0.5).
// All kinds but 0 clamp to 0..16383. A pixel whose denominator is 0 or less (a
// dead pixel: no response above dark) becomes 0, for the bad pixel correction.
// Other kinds leave the plane unchanged. bright/dark may be null where the
// kind does not use them (kind 1 ignores dark, kind 2 ignores bright).
void gainOffsetCorrectionReference(uint16_t* frame, const uint16_t* bright, const uint16_t* dark,
                                   int width, int height, int kind);
void gainOffsetCorrection(uint16_t* frame, const uint16_t* bright, const uint16_t* dark, int width,
                          int height, int kind, int threads);

// ---- Bad pixel correction ---------------------------------------------------
// map: same shape as the plane, any value other than 0 marks a defective pixel.
// Each marked pixel becomes the mean, rounded half up, of the unmarked pixels
// in the smallest square window of radius r = 1, 2, ... kBadPixelMaxRadius
// around it (clipped to the plane) that holds any; with r = 1 those are its 8
// neighbours. Only unmarked pixels are read and only marked ones written, so
// the result does not depend on the order of work. A marked pixel with no
// unmarked pixel within kBadPixelMaxRadius keeps its value.
constexpr int kBadPixelMaxRadius = 4;
void badPixelCorrectionReference(uint16_t* frame, const uint16_t* map, int width, int height);
void badPixelCorrection(uint16_t* frame, const uint16_t* map, int width, int height, int threads);

// Reads a bad pixel map file into `map` (kFramePixels values). False, with
// `map` in an unspecified state, when the file is missing, unreadable, not a
// regular file or not exactly kFrameBytes long.
bool readBadPixelMap(const char* path, uint16_t* map);

// ---- Row noise suppression --------------------------------------------------
// For row y, the reference rows are y-n .. y+n clipped to the plane (c rows,
// row y included); reach n is clamped to 0..kRowNoiseMaxReach, and 0 (or a
// plane of one row) leaves the plane unchanged. Per column x:
//   D(x) = c * v(y, x) - sum over the reference rows of v(k, x),
// i.e. c times the pixel's excess over its column's local mean. With
// s = c * kRowNoiseMaxOffset, the row's offset is measured in two steps:
//   m0 = lower median of the D(x) in [-s, s)  (none there: offset 0, row kept);
//   m1 = lower median of the D(x) in [m0 - s, m0 + s)
// (lower median of N values: element (N-1)/2 in sorted order), so columns
// where the row differs from its neighbours by more than kRowNoiseMaxOffset
// (an object's edge, however wide) do not count, and the second window,
// centred on the first estimate, keeps the cut from pulling the offset
// towards 0. The offset, in 1/256 DN: o = floor((2 * 256 * m1 + c) / (2 * c));
// each pixel becomes clamp(floor((256 * v - o + 128) / 256), 0, 65535).
// All offsets are measured on the plane as it was before the call.
constexpr int kRowNoiseMaxReach = 32;
constexpr int kRowNoiseMaxOffset = 64;
void rowNoiseSuppressionReference(uint16_t* frame, int width, int height, int n);
void rowNoiseSuppression(uint16_t* frame, int width, int height, int n, int threads);

// ---- Doubling ---------------------------------------------------------------
// v = min(2 v, 32767).
void doubleValuesReference(uint16_t* frame, std::size_t count);
void doubleValues(uint16_t* frame, std::size_t count, int threads);

// ---- Sigma filter -----------------------------------------------------------
// Threshold T from the plane's own noise: the lower median m of |v(y,x+1) -
// v(y,x)| over rows 0, 16, 32, ... (values above 65535 cannot occur), and
// T = floor((2097 m + 500) / 1000), i.e. about twice the pixel noise sigma of a
// Gaussian plane (m = 0.6745 x sqrt(2) sigma). Each pixel not on the plane's
// border becomes the mean, rounded half up, of the values in its 3 x 3
// neighbourhood (itself included) that differ from it by at most T; border
// rows and columns are unchanged. Every output is computed from the plane as
// it was before the call.
int sigmaThreshold(const uint16_t* frame, int width, int height);
void sigmaFilterReference(uint16_t* frame, int width, int height);
void sigmaFilter(uint16_t* frame, int width, int height, int threads);

// ---- Rotation of a square plane --------------------------------------------
// Clockwise by code x 90 degrees, in place: for code 1 the pixel at row r,
// column c moves to row c, column side-1-r (top left to top right). Codes
// outside 0..3 leave the plane unchanged.
void rotateReference(uint16_t* frame, int side, int code);
void rotate(uint16_t* frame, int side, int code, int threads);

// ---- 3 x 3 median -----------------------------------------------------------
// Each pixel not on the border becomes the median of its 3 x 3 neighbourhood
// in the plane as it was before the call; border rows and columns unchanged.
void medianFilter3x3Reference(uint16_t* frame, int width, int height);
void medianFilter3x3(uint16_t* frame, int width, int height, int threads);

// ---- Frame levels as the console computes them (full frame only) -----------
// Normal acquisition: histogram with values above 16363 counted as 16363; the
// first level 0..16383 at which the running sum reaches 8,493,465; 0 if none.
int normalLevel(const uint16_t* frame);
// Bright capture: values above 16383 counted as 16383; the first level
// 0..16382 at which the running sum reaches 4,718,592; 0 if none.
int brightLevel(const uint16_t* frame);

} // namespace zm

#endif
