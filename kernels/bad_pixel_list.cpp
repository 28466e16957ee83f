// The bad pixel map as a list: made once from the map, then used per frame.
#include "kernels/bad_pixel_list.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>
#include <new>

#include "kernels/bad_pixels.h"
#include "kernels/frame.h"
#include "kernels/parallel.h"

namespace kernels {
namespace {

// Calls visit(i) for each pixel of the square ring of radius r around (x, y)
// inside the plane: the rows above and below, then the sides between them.
template <class Visit>
void forRing(int width, int height, int x, int y, int r, Visit&& visit)
{
    // Columns are clipped to the plane, and a top or bottom row outside the plane is skipped. For
    // example, at r = 1 at (0, 0) of a 3 x 3 plane, the ring is (0, 1), (1, 1) and (1, 0): three
    // pixels.
    const int x0 = std::max(0, x - r), x1 = std::min(width - 1, x + r);
    if (y - r >= 0)
        for (int xx = x0; xx <= x1; ++xx)
            visit(std::size_t(y - r) * width + xx);
    if (y + r < height)
        for (int xx = x0; xx <= x1; ++xx)
            visit(std::size_t(y + r) * width + xx);
    // The side rows stop one short of the top and bottom rows, so no pixel of the ring is visited
    // twice.
    for (int yy = std::max(0, y - r + 1); yy <= std::min(height - 1, y + r - 1); ++yy) {
        if (x - r >= 0)
            visit(std::size_t(yy) * width + (x - r));
        if (x + r < width)
            visit(std::size_t(yy) * width + (x + r));
    }
}

// The first ring outward that holds an unmarked pixel, checked up to kBadPixelMaxRadius. It needs
// every word of `usable` filled in already, because a ring can reach into other words.
uint8_t ringRadius(const BadPixelList& list, int x, int y)
{
    for (int r = 1; r <= kBadPixelMaxRadius; ++r) {
        bool any = false;
        forRing(list.width, list.height, x, y, r,
                [&](std::size_t i) { any = any || list.isUsable(i); });
        if (any)
            return uint8_t(r);
    }
    return 0;
}

uint16_t ringMean(const uint16_t* frame, const BadPixelList& list, std::size_t i, int r)
{
    const int x = int(i % std::size_t(list.width)), y = int(i / std::size_t(list.width));
    const int width = list.width;
    // Away from the edge, the radius-1 ring is exactly the 8 neighbours. Since the radius is 1, at
    // least one of them is usable, so `count` is never 0 here.
    if (r == 1 && x > 0 && y > 0 && x < width - 1 && y < list.height - 1) {
        // Nearly every listed pixel: its 8 neighbours, no bounds to check.
        const std::size_t up = i - width, down = i + width;
        const std::size_t idx[8] = {up - 1, up, up + 1, i - 1, i + 1, down - 1, down, down + 1};
        unsigned sum = 0, count = 0;
        for (std::size_t k : idx) {
            // Multiplying by the bit adds an unusable neighbour as 0 without a branch.
            const unsigned usable = list.isUsable(k);
            sum += usable * frame[k];
            count += usable;
        }
        // This rounds half up. For example, usable values 100 and 101 give (201 + 1) / 2 = 101.
        return uint16_t((sum + count / 2) / count);
    }
    // This `r` came from `ringRadius` on the same list, so its ring holds at least one usable
    // pixel and `count` is above 0.
    long long sum = 0;
    int count = 0;
    forRing(list.width, list.height, x, y, r, [&](std::size_t k) {
        if (list.isUsable(k)) {
            sum += frame[k];
            ++count;
        }
    });
    return uint16_t((sum + count / 2) / count);
}

} // namespace

bool makeBadPixelList(const uint16_t* map, int width, int height, BadPixelList& list)
{
    // The list is cleared first, so on every return it holds nothing from an earlier map.
    list = BadPixelList{};
    if (width <= 0 || height <= 0)
        return true;
    try {
        const std::size_t n = std::size_t(width) * height;
        list.width = width;
        list.height = height;
        // Each word holds 64 pixels, and the last word may be partial. For example, 100 pixels
        // give 2 words, the second covering pixels 64 .. 99 (36 bits).
        list.usable.assign((n + 63) / 64, 0);
        for (std::size_t word = 0; word < list.usable.size(); ++word) {
            const std::size_t begin = word * 64, end = std::min(n, begin + 64);
            uint64_t bits = 0;
            for (std::size_t i = begin; i < end; ++i)
                bits |= uint64_t(map[i] == 0) << (i - begin);
            list.usable[word] = bits;
            // `~bits` also sets the bits past the plane's end, and this mask keeps them out of
            // `pixels`. The full word is handled apart, because shifting a 64-bit value by 64 is
            // undefined. For 36 pixels, the mask is (1 << 36) - 1.
            const uint64_t inPlane =
                end - begin == 64 ? ~uint64_t(0) : (uint64_t(1) << (end - begin)) - 1;
            // Each step clears the lowest set bit, and `countr_zero` gives its position. Pixels
            // are therefore listed in ascending order.
            for (uint64_t marked = ~bits & inPlane; marked; marked &= marked - 1)
                list.pixels.push_back(uint32_t(begin + std::countr_zero(marked)));
        }
        list.radius.reserve(list.pixels.size());
        for (const uint32_t i : list.pixels)
            list.radius.push_back(
                ringRadius(list, int(i % std::size_t(width)), int(i / std::size_t(width))));
    } catch (const std::bad_alloc&) {
        list = BadPixelList{};
        return false;
    }
    return true;
}

// This scans the whole (2r + 1)-square and keeps only the cells at Chebyshev distance exactly r
// that lie inside the plane.
void badPixelListCorrectionReference(uint16_t* frame, const BadPixelList& list)
{
    for (std::size_t k = 0; k < list.pixels.size(); ++k) {
        const int r = list.radius[k];
        if (r == 0)
            continue;
        const int x = int(list.pixels[k] % std::size_t(list.width));
        const int y = int(list.pixels[k] / std::size_t(list.width));
        long long sum = 0;
        int count = 0;
        for (int yy = y - r; yy <= y + r; ++yy)
            for (int xx = x - r; xx <= x + r; ++xx) {
                const bool onRing = std::max(std::abs(xx - x), std::abs(yy - y)) == r;
                const bool inside = xx >= 0 && yy >= 0 && xx < list.width && yy < list.height;
                if (!onRing || !inside)
                    continue;
                const std::size_t i = std::size_t(yy) * list.width + xx;
                if (list.isUsable(i)) {
                    sum += frame[i];
                    ++count;
                }
            }
        if (count > 0)
            frame[list.pixels[k]] = uint16_t((sum + count / 2) / count);
    }
}

void badPixelListCorrection(uint16_t* frame, const BadPixelList& list, int threads)
{
    const std::size_t n = list.pixels.size();
    if (n == 0)
        return;
    // Safe to split: only unmarked pixels are read, and nobody writes them.
    // A listed pixel costs about eight reads.
    const int workers = workerCount(threads, n * 8);
    // The chunk size is divided by 8 to match the cost of about 8 reads per listed pixel that the
    // worker count was based on.
    forEachRange(n, chunkCount(n, kPixelsPerChunk / 8, workers), workers,
                 [&](int, std::size_t begin, std::size_t end) {
                     for (std::size_t k = begin; k < end; ++k)
                         if (const int r = list.radius[k])
                             frame[list.pixels[k]] = ringMean(frame, list, list.pixels[k], r);
                 });
}

const BadPixelList* HeldBadPixelMap::at(const char* path)
{
    if (!path)
        return nullptr;
    // The identity is compared together with the path, so a different file now at the same path is
    // read again.
    const std::optional<files::FileIdentity> now = files::regularFileIdentity(path);
    if (m_held && now && *now == m_identity && m_path == path)
        return &m_list;
    // The old list goes before the new map is read: never both in memory.
    m_held = false;
    m_list = BadPixelList{};
    // Allocated with `nothrow`, so a lack of memory gives nullptr instead of an exception.
    std::unique_ptr<uint16_t[]> map(new (std::nothrow) uint16_t[kFramePixels]);
    files::FileIdentity identity;
    // On any failure `m_held` stays false, so the next call tries the file again.
    if (!map || !readBadPixelMap(path, map.get(), &identity)
        || !makeBadPixelList(map.get(), kFrameSide, kFrameSide, m_list))
        return nullptr;
    // Assigning the path can throw. If it does, `m_held` stays false and the list that was just
    // made is not reused.
    try {
        m_path = path;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // This is the identity of the file that was actually read, as taken from its open handle by
    // `readBadPixelMap`.
    m_identity = identity;
    m_held = true;
    return &m_list;
}

} // namespace kernels
