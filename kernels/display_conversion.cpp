// Display conversion of a detector frame: reference and fast versions.
#include "kernels/display_conversion.h"

#include <algorithm>
#include <cassert>

#include "kernels/dispatch.h"
#include "kernels/parallel.h"

namespace kernels {

uint8_t displayByte(uint16_t value, int shift, int brightness, int contrast)
{
    int32_t v = value;
    if (brightness != 0) {
        v = v + brightness;
        if (v < 0)
            v = 0;
        if (v > 16383)
            v = 16383;
    }
    v = v / (int32_t(1) << shift);
    if (contrast != 0) {
        v = v + (v - 128) * contrast / 100;
        if (v < 0)
            v = 0;
        if (v > 255)
            v = 255;
    }
    return uint8_t(v & 0xFF);
}

void convertForDisplayReference(const uint16_t* frame, uint8_t* display, size_t count, int shift,
                                int brightness, int contrast)
{
    assert(shift >= 0 && shift <= 8);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = displayByte(frame[i], shift, brightness, contrast);
        display[3 * i] = byte;
        display[3 * i + 1] = byte;
        display[3 * i + 2] = byte;
    }
}

namespace {

// Sixteen pixels at a time with GCC's vector types; the target clones turn them
// into AVX2, SSE4 or SSE2 instructions. Every step fits 16-bit lanes.
typedef uint16_t U16x16 __attribute__((vector_size(32)));
typedef int16_t I16x16 __attribute__((vector_size(32)));
typedef uint8_t U8x16 __attribute__((vector_size(16)));

// clamp(v + B, 0, 16383) without leaving 16 bits: for B > 0 the sum cannot go
// below 0, so min(v, 16383 - B) + B; for B < 0 it is max(v, -B) + B, then
// limited to 16383.
VELA_ALWAYS_INLINE void addBrightness(U16x16& v, int32_t brightness)
{
    if (brightness > 0) {
        const uint16_t limit = uint16_t(16383 - brightness);
        v = v < limit ? v : limit;
        v = v + uint16_t(brightness);
    } else {
        const uint16_t floor = uint16_t(-brightness);
        v = v > floor ? v : floor;
        v = v - floor;
        v = v < 16383 ? v : 16383;
    }
}

// floor(x / 100) for x < 43690: the high half of x x 5243 shifted by 3, since
// 5243 / 2^19 exceeds 1 / 100 by so little (12 / (100 x 2^19)) that the error
// stays below 1 / 100 for such x. Written lane by lane, the compiler turns it
// into one high-half multiplication of 16-bit lanes.
VELA_ALWAYS_INLINE void quotientBy100(U16x16& x)
{
    for (int lane = 0; lane < 16; ++lane)
        x[lane] = uint16_t((uint32_t(x[lane]) * 5243u) >> 16);
    x = x >> 3;
}

// The contrast step in 16-bit lanes: clamp(v + (v - 128) x C / 100, 0, 255).
//
// With u = v - 128 and k = 100 + C, the truncated quotient folds into
//   v + trunc(u x C / 100) = 128 + sign(u) x R(|u|),
//   R(n) = floor(n x k / 100) for C > 0 and ceil(n x k / 100) for C < 0
// (for C > 0, n + floor(n C / 100) = floor(n k / 100); for C < 0,
// n - floor(n |C| / 100) = ceil(n k / 100)). R never decreases with n, and
// once R reaches 128 the result is clamped to 255 or 0 whatever n is, so n
// may be limited to the first n with n x k > 12800; then n x k + 99 stays
// below 43690. C = -100 gives k = 0: every pixel is 128. The largest limit is
// 12801 (k = 1), below 16383 - 128, so v itself may first be limited to 16383.
struct ContrastSteps {
    uint16_t factor; // k
    uint16_t bias;   // 99 to round up for C < 0
    uint16_t limit;  // largest n that still matters
};

inline ContrastSteps contrastSteps(int32_t contrast)
{
    const int32_t k = 100 + contrast;
    return {uint16_t(k), uint16_t(contrast < 0 ? 99 : 0), uint16_t(k > 0 ? 12800 / k + 1 : 16383)};
}

VELA_ALWAYS_INLINE void applyContrast(U16x16& v, const ContrastSteps& steps)
{
    // Past 16383 nothing changes (R has reached 128 by then, or k is 0), and
    // below it u = v - 128 fits a signed 16-bit lane.
    v = v < 16383 ? v : 16383;
    const I16x16 u = (I16x16)v - 128;
    const I16x16 negative = u >> 15; // -1 where u < 0, else 0
    U16x16 n = (U16x16)((u ^ negative) - negative);
    n = n < steps.limit ? n : steps.limit;
    U16x16 quotient = n * steps.factor + steps.bias;
    quotientBy100(quotient);
    const I16x16 r = (I16x16)quotient;
    I16x16 result = 128 + ((r ^ negative) - negative); // -2 .. 258
    result = result > 255 ? 255 : result;
    result = result < 0 ? 0 : result;
    v = (U16x16)result;
}

// Writes each of 16 bytes three times: 48 display bytes.
VELA_ALWAYS_INLINE void storeGrey(uint8_t* display, const U8x16& grey)
{
    const U8x16 first =
        __builtin_shuffle(grey, U8x16{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5});
    const U8x16 second =
        __builtin_shuffle(grey, U8x16{5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10});
    const U8x16 third = __builtin_shuffle(
        grey, U8x16{10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15});
    __builtin_memcpy(display, &first, 16);
    __builtin_memcpy(display + 16, &second, 16);
    __builtin_memcpy(display + 32, &third, 16);
}

// One loop per (B set, C set), so that no test runs per pixel. The tail of
// fewer than 16 pixels goes through displayByte.
template <bool kBrightness, bool kContrast>
VELA_ALWAYS_INLINE void convertRange(const uint16_t* __restrict frame, uint8_t* __restrict display,
                                     size_t count, int shift, int32_t brightness, int32_t contrast)
{
    const ContrastSteps steps = contrastSteps(contrast);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        U16x16 v;
        __builtin_memcpy(&v, frame + i, sizeof v);
        if constexpr (kBrightness)
            addBrightness(v, brightness);
        v = v >> shift;
        if constexpr (kContrast)
            applyContrast(v, steps);
        // The low 8 bits: the rule when C is 0, and the value itself after the contrast clamp.
        storeGrey(display + 3 * i, __builtin_convertvector(v, U8x16));
    }
    for (; i < count; ++i) {
        const uint8_t byte =
            displayByte(frame[i], shift, kBrightness ? brightness : 0, kContrast ? contrast : 0);
        display[3 * i] = byte;
        display[3 * i + 1] = byte;
        display[3 * i + 2] = byte;
    }
}

VELA_TARGET_CLONES
void convertPlain(const uint16_t* __restrict frame, uint8_t* __restrict display, size_t count,
                  int shift, int32_t brightness, int32_t contrast)
{
    convertRange<false, false>(frame, display, count, shift, brightness, contrast);
}

VELA_TARGET_CLONES
void convertBrightness(const uint16_t* __restrict frame, uint8_t* __restrict display, size_t count,
                       int shift, int32_t brightness, int32_t contrast)
{
    convertRange<true, false>(frame, display, count, shift, brightness, contrast);
}

VELA_TARGET_CLONES
void convertContrast(const uint16_t* __restrict frame, uint8_t* __restrict display, size_t count,
                     int shift, int32_t brightness, int32_t contrast)
{
    convertRange<false, true>(frame, display, count, shift, brightness, contrast);
}

VELA_TARGET_CLONES
void convertBoth(const uint16_t* __restrict frame, uint8_t* __restrict display, size_t count,
                 int shift, int32_t brightness, int32_t contrast)
{
    convertRange<true, true>(frame, display, count, shift, brightness, contrast);
}

} // namespace

void convertForDisplay(const uint16_t* frame, uint8_t* display, size_t count, int shift,
                       int brightness, int contrast, int threads)
{
    assert(shift >= 0 && shift <= 8);
    auto* convert = brightness != 0 ? (contrast != 0 ? convertBoth : convertBrightness)
                                    : (contrast != 0 ? convertContrast : convertPlain);
    // A band (1.5 M pixels) and the whole frame are shared by the cores in
    // chunks of kPixelsPerChunk, a multiple of 16, so only the last one has a tail.
    static_assert(kPixelsPerChunk % 16 == 0);
    const size_t chunks = (count + kPixelsPerChunk - 1) / kPixelsPerChunk;
    forEachChunk(chunks, workerCount(threads, count), [&](int, size_t chunk) {
        const size_t begin = chunk * kPixelsPerChunk;
        const size_t end = std::min(count, begin + kPixelsPerChunk);
        convert(frame + begin, display + 3 * begin, end - begin, shift, brightness, contrast);
    });
}

} // namespace kernels
