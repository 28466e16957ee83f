// The sigma filter: its threshold, the reference and the fast version.
#include "kernels/sigma_filter.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include "kernels/dispatch.h"
#include "kernels/neighbourhood.h"
#include "kernels/small_divisor.h"

namespace kernels {
namespace {

constexpr int kSampleRowStep = 16;

typedef uint16_t U16x16 __attribute__((vector_size(32)));
typedef uint16_t U16x8 __attribute__((vector_size(16)));
typedef int32_t I32x8 __attribute__((vector_size(32)));
typedef float F32x8 __attribute__((vector_size(32)));

constexpr int kLanes = 16;

// The reciprocals of the counts 2 .. 9 at index count modulo 8, for a lookup
// within one register (a shuffle takes its indices modulo 8). A count of 1
// reads 1 / 9 and is put right by the caller.
constexpr F32x8 kReciprocals = {kReciprocalOf[8], kReciprocalOf[9], kReciprocalOf[2],
                                kReciprocalOf[3], kReciprocalOf[4], kReciprocalOf[5],
                                kReciprocalOf[6], kReciprocalOf[7]};

// Eight lanes of divideBySmall(n, count) for counts 2 .. 9.
VELA_ALWAYS_INLINE void divideHalf(I32x8& n, const I32x8& count)
{
    const F32x8 reciprocal = __builtin_shuffle(kReciprocals, count);
    n = __builtin_convertvector(__builtin_convertvector(n, F32x8) * reciprocal, I32x8);
}

// Interleaving with zeros widens 16-bit lanes to 32 bits within each 128-bit
// half (lanes 0-3 and 8-11 in one vector, 4-7 and 12-15 in the other);
// narrowing interleaves them back, so no lane ever crosses a half.
VELA_ALWAYS_INLINE void widen(const U16x16& v, I32x8& first, I32x8& second)
{
    const U16x16 zero = {};
    first = (I32x8)__builtin_shuffle(
        v, zero, U16x16{0, 16, 1, 17, 2, 18, 3, 19, 8, 24, 9, 25, 10, 26, 11, 27});
    second = (I32x8)__builtin_shuffle(
        v, zero, U16x16{4, 20, 5, 21, 6, 22, 7, 23, 12, 28, 13, 29, 14, 30, 15, 31});
}

// The low 16 bits of each 32-bit lane, in the order widen took them.
VELA_ALWAYS_INLINE void narrow(const I32x8& first, const I32x8& second, U16x16& v)
{
    v = __builtin_shuffle((U16x16)first, (U16x16)second,
                          U16x16{0, 2, 4, 6, 16, 18, 20, 22, 8, 10, 12, 14, 24, 26, 28, 30});
}

// Sixteen outputs from x on. A neighbour v is taken when it lies in [low, high]
// = [centre - T, centre + T] clipped to 0 .. 65535; with d = v - low, wrapping
// in 16 bits, that is d <= high - low. The mean of the c taken values is then
// low + floor((sum of their d + c / 2) / c). The centre's own d is centre - low.
// For T up to kNarrowThreshold the sum of d (at most 17 T) fits 16 bits;
// above it (kWide) the carries out of 16 bits are counted beside it.
template <bool kWide>
VELA_ALWAYS_INLINE void sigmaSixteen(const uint16_t* a, const uint16_t* b, const uint16_t* c,
                                     uint16_t* out, int x, const U16x16& t)
{
    U16x16 centre;
    __builtin_memcpy(&centre, b + x, sizeof centre);
    const U16x16 below = centre < t ? centre : t; // centre - low
    const U16x16 low = centre - below;
    const U16x16 headroom = ~centre; // 65535 - centre
    const U16x16 range = below + (headroom < t ? headroom : t);
    U16x16 sum = below, carries = {}, count = U16x16{} + 1;
    const uint16_t* neighbours[8] = {a + x - 1, a + x,     a + x + 1, b + x - 1,
                                     b + x + 1, c + x - 1, c + x,     c + x + 1};
    for (const uint16_t* p : neighbours) {
        U16x16 v;
        __builtin_memcpy(&v, p, sizeof v);
        const U16x16 d = v - low;
        const U16x16 take = (U16x16)(d <= range); // all ones where taken
        const U16x16 before = sum;
        sum += d & take;
        count -= take;
        if constexpr (kWide)
            carries -= (U16x16)(sum < before);
    }
    const U16x16 before = sum;
    sum += count >> 1; // the rounding; without kWide no carry, as 17 T + 4 < 65536
    if constexpr (kWide)
        carries -= (U16x16)(sum < before);
    I32x8 n0, n1, c0, c1;
    widen(sum, n0, n1);
    if constexpr (kWide) {
        I32x8 k0, k1;
        widen(carries, k0, k1);
        n0 += k0 << 16;
        n1 += k1 << 16;
    }
    widen(count, c0, c1);
    divideHalf(n0, c0);
    divideHalf(n1, c1);
    // The quotients are below 65536: they fit their 16-bit lanes again.
    U16x16 quotient;
    narrow(n0, n1, quotient);
    // A lone centre, taken by itself, is its own mean.
    const U16x16 mean = count == 1 ? centre : low + quotient;
    __builtin_memcpy(out + x, &mean, sizeof mean);
}

// One output the plain way, for the last columns of a row.
VELA_ALWAYS_INLINE uint16_t sigmaOne(const uint16_t* a, const uint16_t* b, const uint16_t* c, int x,
                                     int t)
{
    const int centre = b[x];
    int sum = 0, count = 0;
    for (const uint16_t* row : {a, b, c})
        for (int dx = -1; dx <= 1; ++dx)
            if (std::abs(row[x + dx] - centre) <= t) {
                sum += row[x + dx];
                ++count;
            }
    return uint16_t(divideBySmall(uint32_t(sum + count / 2), uint32_t(count)));
}

template <bool kWide>
VELA_ALWAYS_INLINE void sigmaRow(const uint16_t* __restrict a, const uint16_t* __restrict b,
                                 const uint16_t* __restrict c, uint16_t* __restrict out, int width,
                                 int t)
{
    const U16x16 t16 = U16x16{} + uint16_t(std::min(t, 65535));
    int x = 1;
    for (; x + kLanes <= width - 1; x += kLanes)
        sigmaSixteen<kWide>(a, b, c, out, x, t16);
    for (; x < width - 1; ++x)
        out[x] = sigmaOne(a, b, c, x, t);
}

// Thresholds up to this, which real frames have (about twice the noise), keep
// the sum of the taken values' distances from `low` within 16 bits.
constexpr int kNarrowThreshold = (65535 - 4) / 17;

VELA_TARGET_CLONES void sigmaRowNarrow(const uint16_t* __restrict a, const uint16_t* __restrict b,
                                       const uint16_t* __restrict c, uint16_t* __restrict out,
                                       int width, int t)
{
    sigmaRow<false>(a, b, c, out, width, t);
}

VELA_TARGET_CLONES void sigmaRowWide(const uint16_t* __restrict a, const uint16_t* __restrict b,
                                     const uint16_t* __restrict c, uint16_t* __restrict out,
                                     int width, int t)
{
    sigmaRow<true>(a, b, c, out, width, t);
}

void sigmaKernel(const uint16_t* a, const uint16_t* b, const uint16_t* c, uint16_t* out, int width,
                 int t)
{
    if (t <= kNarrowThreshold)
        sigmaRowNarrow(a, b, c, out, width, t);
    else
        sigmaRowWide(a, b, c, out, width, t);
}

} // namespace

int sigmaThreshold(const uint16_t* frame, int width, int height)
{
    std::vector<uint32_t> histogram(65536, 0);
    uint32_t samples = 0;
    for (int y = 0; y < height; y += kSampleRowStep) {
        const uint16_t* row = frame + std::size_t(y) * width;
        for (int x = 0; x + 1 < width; ++x)
            ++histogram[std::abs(int(row[x + 1]) - int(row[x]))];
        samples += uint32_t(std::max(0, width - 1));
    }
    if (samples == 0)
        return 0;
    const uint32_t target = (samples + 1) / 2;
    uint32_t running = 0;
    int median = 0;
    for (; median < 65536; ++median) {
        running += histogram[median];
        if (running >= target)
            break;
    }
    return int((2097LL * median + 500) / 1000);
}

void sigmaFilterReference(uint16_t* frame, int width, int height)
{
    if (width < 3 || height < 3)
        return;
    const int t = sigmaThreshold(frame, width, height);
    const std::vector<uint16_t> old(frame, frame + std::size_t(width) * height);
    for (int y = 1; y < height - 1; ++y)
        for (int x = 1; x < width - 1; ++x) {
            const int centre = old[std::size_t(y) * width + x];
            int sum = 0, count = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int v = old[std::size_t(y + dy) * width + x + dx];
                    if (std::abs(v - centre) <= t) {
                        sum += v;
                        ++count;
                    }
                }
            frame[std::size_t(y) * width + x] = uint16_t((sum + count / 2) / count);
        }
}

bool sigmaFilter(uint16_t* frame, int width, int height, int threads)
{
    if (width < 3 || height < 3)
        return true;
    int t;
    try {
        t = sigmaThreshold(frame, width, height);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return forEachInteriorRow(frame, width, height, threads, sigmaKernel, t);
}

} // namespace kernels
