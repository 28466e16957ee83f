// Doubling of the corrected values: reference and fast versions.
#include "kernels/doubling.h"

#include "kernels/dispatch.h"
#include "kernels/parallel.h"

namespace kernels {
namespace {

// One chunk's span, doubled in place by the same rule as the reference: 1000 becomes 2000, and
// 20000 clamps to 32767.
VELA_TARGET_CLONES void doubleSpan(uint16_t* __restrict f, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        f[i] = doubledValue(f[i]);
}

} // namespace

void doubleValuesReference(uint16_t* frame, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        // The product is at most 2 x 65535 = 131070, which fits an int, so the clamp below sees
        // the true doubled value.
        int v = 2 * frame[i];
        if (v > kDoubledMax)
            v = kDoubledMax;
        frame[i] = uint16_t(v);
    }
}

void doubleValues(uint16_t* frame, std::size_t count, int threads)
{
    const int workers = workerCount(threads, count);
    forEachRange(count, chunkCount(count, kPixelsPerChunk, workers), workers,
                 [&](int, std::size_t a, std::size_t e) { doubleSpan(frame + a, e - a); });
}

} // namespace kernels
