// The 3 x 3 row runner: chunks of rows over the cores, each with a ring of
// row copies in place of a copy of the plane.
#include "kernels/neighbourhood.h"

#include <cassert>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "kernels/parallel.h"

namespace kernels {
namespace {

// Starts loading a row into the cache. The hardware prefetcher stops at every
// 4 kB page, and a frame row of 6 kB crosses one or two.
void prefetchRow(const uint16_t* row, std::size_t width)
{
    const char* bytes = reinterpret_cast<const char*>(row);
    for (std::size_t offset = 0; offset < width * sizeof(uint16_t); offset += 64)
        __builtin_prefetch(bytes + offset);
}

} // namespace

bool forEachInteriorRow(uint16_t* frame, int width, int height, int threads, RowKernel kernel,
                        int param)
{
    assert(frame != nullptr && kernel != nullptr);
    if (width < 3 || height < 3)
        return true;
    const std::size_t w = std::size_t(width);
    const int interior = height - 2;
    const int workers = workerCount(threads, w * std::size_t(height));
    const std::size_t chunks = chunkCount(std::size_t(interior), kRowsPerChunk, workers);
    std::vector<uint16_t> edges, rings;
    try {
        edges.resize(2 * chunks * w);
        rings.resize(2 * std::size_t(workers) * w);
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto row = [&](int y) { return frame + std::size_t(y) * w; };
    auto first = [&](std::size_t chunk) { return 1 + int(std::size_t(interior) * chunk / chunks); };
    // Chunk c covers rows first(c) .. first(c + 1) - 1 and reads rows
    // first(c) - 1 and first(c + 1) as they were.
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
        std::memcpy(&edges[2 * chunk * w], row(first(chunk) - 1), w * 2);
        std::memcpy(&edges[(2 * chunk + 1) * w], row(first(chunk + 1)), w * 2);
    }
    forEachChunk(chunks, workers, [&](int worker, std::size_t chunk) {
        const int y0 = first(chunk), y1 = first(chunk + 1);
        const uint16_t* bottomEdge = &edges[(2 * chunk + 1) * w];
        uint16_t* above = &rings[2 * std::size_t(worker) * w];
        uint16_t* centre = above + w;
        std::memcpy(above, &edges[2 * chunk * w], w * 2);
        std::memcpy(centre, row(y0), w * 2);
        for (int y = y0; y < y1; ++y) {
            if (y + 2 < y1)
                prefetchRow(row(y + 2), w); // the next row's "below"
            const uint16_t* below = y + 1 < y1 ? row(y + 1) : bottomEdge;
            kernel(above, centre, below, row(y), width, param);
            // The old "above" buffer takes the next centre row before it is overwritten.
            std::swap(above, centre);
            if (y + 1 < y1)
                std::memcpy(centre, row(y + 1), w * 2);
        }
    });
    return true;
}

} // namespace kernels
