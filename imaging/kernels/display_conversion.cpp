// Display conversion of a detector frame: reference and fast versions.
#include "imaging/kernels/display_conversion.h"

#include <algorithm>
#include <cassert>

#include "imaging/kernels/kernel_support.h"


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
// into AVX2, SSE4 or SSE2 instructions.
typedef uint16_t U16x16 __attribute__((vector_size(32)));
typedef int32_t I32x16 __attribute__((vector_size(64)));
typedef int64_t I64x16 __attribute__((vector_size(128)));
typedef uint8_t U8x16 __attribute__((vector_size(16)));

// t / 100 truncated toward zero, for |t| < 2^31 / 100 * 100: the quotient of
// |t| by multiplication with 2^37 / 100 rounded up (exact for every 32-bit
// value), then the sign put back. The vector units have no integer division.
VELA_ALWAYS_INLINE void divideBy100(I32x16& t)
{
    const I64x16 wide = __builtin_convertvector(t, I64x16);
    const I64x16 magnitude = wide < 0 ? -wide : wide;
    const I64x16 quotient = (magnitude * int64_t(1374389535)) >> 37;
    const I64x16 signedQuotient = wide < 0 ? -quotient : quotient;
    t = __builtin_convertvector(signedQuotient, I32x16);
}

template <bool kBrightness, bool kContrast>
VELA_ALWAYS_INLINE void convertValues(I32x16& v, int shift, int32_t brightness, int32_t contrast)
{
    if constexpr (kBrightness) {
        v = v + brightness;
        v = v < 0 ? 0 : v;
        v = v > 16383 ? 16383 : v;
    }
    v = v >> shift;
    if constexpr (kContrast) {
        I32x16 change = (v - 128) * contrast;
        divideBy100(change);
        v = v + change;
        v = v < 0 ? 0 : v;
        v = v > 255 ? 255 : v;
    }
}

// Writes each of 16 bytes three times: 48 display bytes.
VELA_ALWAYS_INLINE void storeGrey(uint8_t* display, U8x16 grey)
{
    const U8x16 first = __builtin_shuffle(grey, U8x16{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5});
    const U8x16 second = __builtin_shuffle(grey, U8x16{5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10});
    const U8x16 third = __builtin_shuffle(grey, U8x16{10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15});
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
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        U16x16 raw;
        __builtin_memcpy(&raw, frame + i, sizeof raw);
        I32x16 v = __builtin_convertvector(raw, I32x16);
        convertValues<kBrightness, kContrast>(v, shift, brightness, contrast);
        // Keeping the low 8 bits is the rule when C is 0, and harmless after the clamp.
        storeGrey(display + 3 * i, __builtin_convertvector(v & 0xFF, U8x16));
    }
    for (; i < count; ++i) {
        const uint8_t byte = displayByte(frame[i], shift, kBrightness ? brightness : 0,
                                         kContrast ? contrast : 0);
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
                       int brightness, int contrast)
{
    assert(shift >= 0 && shift <= 8);
    auto* convert = brightness != 0 ? (contrast != 0 ? convertBoth : convertBrightness)
                                    : (contrast != 0 ? convertContrast : convertPlain);
    // A band (1.5 M pixels) and the whole frame are split over the cores.
    forEachPart(count, size_t(1) << 19, [&](size_t, size_t begin, size_t end) {
        convert(frame + begin, display + 3 * begin, end - begin, shift, brightness, contrast);
    });
}

} // namespace kernels
