// How many workers a kernel's job pays for.
#include "kernels/parallel.h"

#include <thread>

namespace kernels {

int workerCount(int threads, std::size_t pixels)
{
    if (threads > 0)
        return threads;
    // hardware_concurrency may report 0; the clamp treats that as one core.
    const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    // E.g. 3,000,000 pixels over 524,288 give 5 workers when there are at least 5 cores.
    return int(std::clamp<std::size_t>(pixels / kMinPixelsPerWorker, 1, cores));
}

std::size_t chunkCount(std::size_t items, std::size_t perChunk, int workers)
{
    if (workers <= 1 || items <= 1)
        return 1;
    const std::size_t byLength = (items + perChunk - 1) / perChunk;
    // E.g. 1000 rows at 128 give 8 chunks.
    return std::min(std::max(byLength, std::size_t(workers)), items);
}

} // namespace kernels
