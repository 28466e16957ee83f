// Offset (dark) and gain (flat-field) correction: reference and fast versions.
#include "kernels/gain_offset.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "kernels/dispatch.h"
#include "kernels/frame.h"
#include "kernels/parallel.h"

namespace kernels {
namespace {

// The frame's mean gain reference, in single precision exactly as the header
// defines it: an exact integer sum, one double division, one rounding to float.
float meanOf(long long sum, std::size_t count)
{
    return float(double(sum) / double(count));
}

// Scales one pixel; `den` > 0 is checked by the caller. The clamp is written
// as the two comparisons the vector min/max instructions make (q is never a
// NaN here), so the fast loops need no blends.
inline uint16_t scaled(int num, int den, float mean)
{
    float q = float(num) * mean / float(den);
    q = q > 0.0f ? q : 0.0f;
    q = q < float(kCorrectedMax) ? q : float(kCorrectedMax);
    return uint16_t(int(q + 0.5f));
}

// Sums in 32-bit lanes over chunks that cannot overflow them (4096 values of
// at most 65535 in magnitude), then in 64 bits: the same exact integer as
// one long sum, at the vector width of 32-bit lanes.
constexpr std::size_t kSumChunk = 4096;

VELA_TARGET_CLONES long long sumBright(const uint16_t* __restrict b, std::size_t n)
{
    long long s = 0;
    for (std::size_t a = 0; a < n; a += kSumChunk) {
        const std::size_t e = std::min(n, a + kSumChunk);
        unsigned chunk = 0;
        for (std::size_t i = a; i < e; ++i)
            chunk += b[i];
        s += chunk;
    }
    return s;
}

VELA_TARGET_CLONES long long sumBrightMinusDark(const uint16_t* __restrict b,
                                                const uint16_t* __restrict d, std::size_t n)
{
    long long s = 0;
    for (std::size_t a = 0; a < n; a += kSumChunk) {
        const std::size_t e = std::min(n, a + kSumChunk);
        int chunk = 0;
        for (std::size_t i = a; i < e; ++i)
            chunk += int(b[i]) - int(d[i]);
        s += chunk;
    }
    return s;
}

VELA_TARGET_CLONES void offsetRows(uint16_t* __restrict f, const uint16_t* __restrict d,
                                   std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        int v = int(f[i]) - int(d[i]);
        f[i] = uint16_t(std::min(std::max(v, 0), kCorrectedMax));
    }
}

// Branch-free: the denominator is raised to 1 where it is not positive and
// the result replaced by 0 there, so the loop is one straight vector pass.
VELA_TARGET_CLONES void gainRows(uint16_t* __restrict f, const uint16_t* __restrict b,
                                 std::size_t n, float mean)
{
    for (std::size_t i = 0; i < n; ++i) {
        const int den = b[i];
        float q = float(int(f[i])) * mean / float(std::max(den, 1));
        q = q > 0.0f ? q : 0.0f;
        q = q < float(kCorrectedMax) ? q : float(kCorrectedMax);
        f[i] = uint16_t(den > 0 ? int(q + 0.5f) : 0);
    }
}

VELA_TARGET_CLONES void gainOffsetRows(uint16_t* __restrict f, const uint16_t* __restrict b,
                                       const uint16_t* __restrict d, std::size_t n, float mean)
{
    for (std::size_t i = 0; i < n; ++i) {
        const int num = int(f[i]) - int(d[i]);
        const int den = int(b[i]) - int(d[i]);
        float q = float(num) * mean / float(std::max(den, 1));
        q = q > 0.0f ? q : 0.0f;
        q = q < float(kCorrectedMax) ? q : float(kCorrectedMax);
        f[i] = uint16_t(den > 0 ? int(q + 0.5f) : 0);
    }
}

} // namespace

void gainOffsetCorrectionReference(uint16_t* frame, const uint16_t* bright, const uint16_t* dark,
                                   int width, int height, int kind)
{
    const std::size_t n = std::size_t(width) * height;
    if (n == 0)
        return;
    if (kind == 2) {
        for (std::size_t i = 0; i < n; ++i) {
            int v = int(frame[i]) - int(dark[i]);
            if (v < 0)
                v = 0;
            if (v > kCorrectedMax)
                v = kCorrectedMax;
            frame[i] = uint16_t(v);
        }
    } else if (kind == 1 || kind == 3) {
        long long sum = 0;
        for (std::size_t i = 0; i < n; ++i)
            sum += kind == 1 ? int(bright[i]) : int(bright[i]) - int(dark[i]);
        const float mean = meanOf(sum, n);
        for (std::size_t i = 0; i < n; ++i) {
            int num = kind == 1 ? int(frame[i]) : int(frame[i]) - int(dark[i]);
            int den = kind == 1 ? int(bright[i]) : int(bright[i]) - int(dark[i]);
            frame[i] = den > 0 ? scaled(num, den, mean) : 0;
        }
    }
}

void gainOffsetCorrection(uint16_t* frame, const uint16_t* bright, const uint16_t* dark, int width,
                          int height, int kind, int threads)
{
    const std::size_t n = std::size_t(width) * height;
    if (n == 0 || kind < 1 || kind > 3)
        return;
    assert(frame && (kind == 2 || bright) && (kind == 1 || dark));
    const int workers = workerCount(threads, n);
    const std::size_t chunks = chunkCount(n, kPixelsPerChunk, workers);

    if (kind == 2) {
        forEachRange(n, chunks, workers, [&](int, std::size_t a, std::size_t e) {
            offsetRows(frame + a, dark + a, e - a);
        });
        return;
    }
    // Integer partial sums are exact, so the mean does not depend on the split
    // or on the order in which the chunks add up.
    std::atomic<long long> sum{0};
    forEachRange(n, chunks, workers, [&](int, std::size_t a, std::size_t e) {
        sum += kind == 1 ? sumBright(bright + a, e - a)
                         : sumBrightMinusDark(bright + a, dark + a, e - a);
    });
    const float mean = meanOf(sum, n);
    forEachRange(n, chunks, workers, [&](int, std::size_t a, std::size_t e) {
        if (kind == 1)
            gainRows(frame + a, bright + a, e - a, mean);
        else
            gainOffsetRows(frame + a, bright + a, dark + a, e - a, mean);
    });
}

} // namespace kernels
