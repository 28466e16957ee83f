// Sharing a kernel's work among worker threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace kernels {

// Below about half a million pixels a worker thread costs more to start than
// it saves.
constexpr std::size_t kMinPixelsPerWorker = std::size_t(1) << 19;

// The number of workers for a job over `pixels` pixels: `threads` as given when
// it is positive (the tests use 1, 2 and 3); for 0, one per core, at most 8, and
// no more than one per kMinPixelsPerWorker pixels. Never fewer than one.
int workerCount(int threads, std::size_t pixels);

// Work is handed out in chunks, so that a core slowed by other work holds up
// one chunk rather than a whole share of the frame: chunks of this many
// pixels, or of this many rows for the kernels that work row by row.
constexpr std::size_t kPixelsPerChunk = std::size_t(1) << 18;
constexpr std::size_t kRowsPerChunk = 128;

// How many chunks `items` items make for `workers` workers: one for a single
// worker, else one per `perChunk` items (the last one shorter) but at least one
// per worker, and never more than there are items.
std::size_t chunkCount(std::size_t items, std::size_t perChunk, int workers);

// Runs fn(worker, chunk) for every chunk 0 .. chunks - 1 on up to `workers`
// threads, the calling thread being worker 0, and returns when all are done.
// Chunks are handed out one at a time as workers come free; `worker` (below
// `workers`) tells which worker runs the call, for per-worker scratch storage.
// A thread that cannot be started leaves its chunks to the others, so the
// result never depends on how many threads ran. fn must not throw: kernels
// allocate their working storage before they start.
template <class Fn>
void forEachChunk(std::size_t chunks, int workers, Fn&& fn)
{
    if (chunks == 0)
        return;
    workers = int(std::clamp<std::size_t>(std::size_t(std::max(workers, 1)), 1, chunks));
    std::atomic<std::size_t> next{0};
    auto work = [&fn, &next, chunks](int worker) {
        for (std::size_t chunk = next++; chunk < chunks; chunk = next++)
            fn(worker, chunk);
    };
    std::vector<std::thread> threads;
    try {
        threads.reserve(std::size_t(workers - 1));
        for (int worker = 1; worker < workers; ++worker)
            threads.emplace_back(work, worker);
    } catch (...) {
        // Fewer threads: the ones running and this one share all chunks.
    }
    work(0);
    for (auto& thread : threads)
        thread.join();
}

// [0, count) in `chunks` contiguous ranges of nearly equal length, each run as
// fn(worker, begin, end) through forEachChunk.
template <class Fn>
void forEachRange(std::size_t count, std::size_t chunks, int workers, Fn&& fn)
{
    chunks = std::clamp<std::size_t>(chunks, 1, std::max<std::size_t>(count, 1));
    forEachChunk(chunks, workers, [&](int worker, std::size_t chunk) {
        fn(worker, count * chunk / chunks, count * (chunk + 1) / chunks);
    });
}

} // namespace kernels
