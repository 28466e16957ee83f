// The sigma filter: its threshold, the reference and the fast version.
#include "kernels/sigma_filter.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include "kernels/dispatch.h"
#include "kernels/neighbourhood.h"

namespace kernels {
namespace {

constexpr int kSampleRowStep = 16;

// The divisor is the number of accepted neighbours, 1 .. 9, and the rounded
// sum is below 2^20. For such values a single-precision quotient is never
// rounded across an integer (the gap to the next integer is at least 1/9,
// the rounding error below 1/32), so truncating it gives the exact integer
// quotient; one vector division is cheaper than gathering reciprocals.
inline uint16_t roundedMean(uint32_t sum, uint32_t count)
{
    return uint16_t(int(float(sum + count / 2u) / float(count)));
}

// A value is taken when it lies in [centre - T, centre + T] (clipped to
// 0..65535): v - low, wrapping in 16 bits, is then at most high - low. The
// tests and the count run in 16-bit lanes; only the sum needs 32 bits.
VELA_TARGET_CLONES void sigmaRowWide(const uint16_t* __restrict a, const uint16_t* __restrict b,
                                     const uint16_t* __restrict c, uint16_t* __restrict out,
                                     int width, int t)
{
    const uint16_t t16 = uint16_t(std::min(t, 65535));
    for (int x = 1; x < width - 1; ++x) {
        const uint16_t centre = b[x];
        const uint16_t low = uint16_t(centre > t16 ? centre - t16 : 0);
        const uint16_t high = uint16_t(65535 - centre > t16 ? centre + t16 : 65535);
        const uint16_t range = uint16_t(high - low);
        const uint16_t v[9] = {a[x - 1], a[x],     a[x + 1], b[x - 1], centre,
                               b[x + 1], c[x - 1], c[x],     c[x + 1]};
        uint32_t sum = 0;
        uint16_t count = 0;
        for (int k = 0; k < 9; ++k) {
            const uint16_t take = uint16_t(uint16_t(v[k] - low) <= range ? 0xFFFF : 0);
            sum += uint16_t(v[k] & take);
            count = uint16_t(count + (take & 1));
        }
        out[x] = roundedMean(sum, count);
    }
}

// Thresholds up to kNarrowThreshold, which real frames have (about twice the
// noise): a taken value differs from the centre by at most T, so the sum of
// the taken differences, at most 9 T in size, fits a signed 16-bit lane, and
// the sum is count x centre + that. Same result as sigmaRowWide without
// widening every value to 32 bits.
constexpr int kNarrowThreshold = 32767 / 9;

VELA_TARGET_CLONES void sigmaRowNarrow(const uint16_t* __restrict a, const uint16_t* __restrict b,
                                       const uint16_t* __restrict c, uint16_t* __restrict out,
                                       int width, int t)
{
    const uint16_t t16 = uint16_t(t);
    for (int x = 1; x < width - 1; ++x) {
        const uint16_t centre = b[x];
        const uint16_t low = uint16_t(centre > t16 ? centre - t16 : 0);
        const uint16_t high = uint16_t(65535 - centre > t16 ? centre + t16 : 65535);
        const uint16_t range = uint16_t(high - low);
        const uint16_t v[9] = {a[x - 1], a[x],     a[x + 1], b[x - 1], centre,
                               b[x + 1], c[x - 1], c[x],     c[x + 1]};
        uint16_t excess = 0; // two's complement sum of the taken v - centre
        uint16_t count = 0;
        for (int k = 0; k < 9; ++k) {
            const uint16_t take = uint16_t(uint16_t(v[k] - low) <= range ? 0xFFFF : 0);
            excess = uint16_t(excess + (uint16_t(v[k] - centre) & take));
            count = uint16_t(count + (take & 1));
        }
        out[x] = roundedMean(uint32_t(int(count) * int(centre) + int(int16_t(excess))), count);
    }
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
