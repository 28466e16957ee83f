// Median filter of a detector frame: the plain reference and the fast 3 x 3 path.
#include "kernels/median_filter.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "kernels/dispatch.h"
#include "kernels/neighbourhood.h"

namespace kernels {

bool medianFilterReference(uint16_t* frame, int width, int height, int radius)
{
    if (frame == nullptr || width < 1 || height < 1 || radius < 1)
        return false;
    const size_t pixels = size_t(width) * size_t(height);
    const int side = 2 * radius + 1;
    const int n = side * side;
    std::vector<uint16_t> source;
    std::vector<uint16_t> window;
    try {
        source.assign(frame, frame + pixels);
        window.resize(size_t(n));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int y = radius; y <= height - 1 - radius; ++y) {
        for (int x = radius; x <= width - 1 - radius; ++x) {
            int count = 0;
            for (int wy = y - radius; wy <= y + radius; ++wy)
                for (int wx = x - radius; wx <= x + radius; ++wx)
                    window[size_t(count++)] = source[size_t(wy) * size_t(width) + size_t(wx)];
            for (int i = 1; i < n; ++i) {
                const uint16_t value = window[size_t(i)];
                int j = i - 1;
                while (j >= 0 && window[size_t(j)] > value) {
                    window[size_t(j + 1)] = window[size_t(j)];
                    --j;
                }
                window[size_t(j + 1)] = value;
            }
            frame[size_t(y) * size_t(width) + size_t(x)] = window[size_t(n / 2)];
        }
    }
    return true;
}

namespace {

// The network is written once over an element type: plain uint16_t for the
// last few columns of a row, and sixteen lanes of GCC's vector type for the
// rest, which the target clones turn into AVX2, SSE4 or SSE2 min/max.
typedef uint16_t U16x16 __attribute__((vector_size(32)));

// Vectors travel only by reference or pointer between these helpers: a 32-byte
// vector passed by value would change the calling convention between the
// clones (and the compiler says so).
template <class T>
VELA_ALWAYS_INLINE void load(T& value, const uint16_t* p)
{
    __builtin_memcpy(&value, p, sizeof value);
}

template <class T>
VELA_ALWAYS_INLINE void store(uint16_t* p, const T& value)
{
    __builtin_memcpy(p, &value, sizeof value);
}

// Column x of three rows, sorted into (low, middle, high).
template <class T>
VELA_ALWAYS_INLINE void sortColumn(const uint16_t* above, const uint16_t* row,
                                   const uint16_t* below, uint16_t* low, uint16_t* middle,
                                   uint16_t* high, int x)
{
    T a, b, c;
    load(a, above + x);
    load(b, row + x);
    load(c, below + x);
    const T ab0 = a < b ? a : b, ab1 = a < b ? b : a;
    const T t = ab0 < c ? c : ab0;
    store(low + x, T(ab0 < c ? ab0 : c));
    store(middle + x, T(ab1 < t ? ab1 : t));
    store(high + x, T(ab1 < t ? t : ab1));
}

// Median of the nine values of the sorted columns x - 1, x, x + 1: the median
// of (largest low, median of the middles, smallest high).
template <class T>
VELA_ALWAYS_INLINE void combineColumns(const uint16_t* low, const uint16_t* middle,
                                       const uint16_t* high, uint16_t* out, int x)
{
    T l0, l1, l2, h0, h1, h2, m0, m1, m2;
    load(l0, low + x - 1), load(l1, low + x), load(l2, low + x + 1);
    load(h0, high + x - 1), load(h1, high + x), load(h2, high + x + 1);
    load(m0, middle + x - 1), load(m1, middle + x), load(m2, middle + x + 1);
    T lo = l0 < l1 ? l1 : l0;
    lo = lo < l2 ? l2 : lo;
    T hi = h0 < h1 ? h0 : h1;
    hi = hi < h2 ? hi : h2;
    const T mMin = m0 < m1 ? m0 : m1, mMax = m0 < m1 ? m1 : m0;
    const T mUpper = mMax < m2 ? mMax : m2;
    const T mi = mMin < mUpper ? mUpper : mMin;
    // med3(lo, mi, hi) = max(min(lo, mi), min(max(lo, mi), hi))
    const T low2 = lo < mi ? lo : mi, high2 = lo < mi ? mi : lo;
    const T upper = high2 < hi ? high2 : hi;
    store(out + x, T(low2 < upper ? upper : low2));
}

// Columns sorted per strip: three sorted values for kStrip + 2 columns stay in
// the first-level cache, and a column is sorted once for its three windows.
constexpr int kStrip = 512;

// Filters columns 1 .. width - 2 of one row from its unfiltered neighbours.
VELA_TARGET_CLONES
void medianRow(const uint16_t* __restrict above, const uint16_t* __restrict centre,
               const uint16_t* __restrict below, uint16_t* __restrict out, int width, int)
{
    constexpr int kLanes = int(sizeof(U16x16) / sizeof(uint16_t));
    uint16_t low[kStrip + 2], middle[kStrip + 2], high[kStrip + 2];
    for (int first = 1; first < width - 1; first += kStrip) {
        // Outputs first .. first + n - 1 need the columns first - 1 .. first + n,
        // kept at 0 .. n + 1.
        const int n = std::min(kStrip, width - 1 - first);
        const int columns = n + 2;
        const uint16_t* a = above + first - 1;
        const uint16_t* b = centre + first - 1;
        const uint16_t* c = below + first - 1;
        int x = 0;
        for (; x + kLanes <= columns; x += kLanes)
            sortColumn<U16x16>(a, b, c, low, middle, high, x);
        for (; x < columns; ++x)
            sortColumn<uint16_t>(a, b, c, low, middle, high, x);
        uint16_t* o = out + first - 1;
        x = 1;
        for (; x + kLanes <= n + 1; x += kLanes)
            combineColumns<U16x16>(low, middle, high, o, x);
        for (; x < n + 1; ++x)
            combineColumns<uint16_t>(low, middle, high, o, x);
    }
}

} // namespace

void median3x3Row(const uint16_t* above, const uint16_t* centre, const uint16_t* below,
                  uint16_t* out, int width)
{
    if (width >= 3)
        medianRow(above, centre, below, out, width, 0);
}

bool medianFilter3x3(uint16_t* frame, int width, int height, int threads)
{
    if (frame == nullptr || width < 1 || height < 1)
        return false;
    return forEachInteriorRow(frame, width, height, threads, medianRow, 0);
}

} // namespace kernels
