// Helpers shared by the imaging pixel kernels: runtime CPU dispatch and the
// split of a frame over the cores. No Qt here.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

// The shipped binary runs on any x86-64; the hot loops are compiled a few times
// and the loader picks the best one for the CPU it finds (ifunc). Sanitizer
// builds keep one plain version so the reports stay readable.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)                                \
    && !defined(__SANITIZE_ADDRESS__)
#define VELA_TARGET_CLONES                                                                         \
    __attribute__((target_clones("arch=x86-64-v3", "arch=x86-64-v2", "default")))
#else
#define VELA_TARGET_CLONES
#endif

#if defined(__GNUC__)
#define VELA_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define VELA_ALWAYS_INLINE inline
#endif

namespace kernels {

// How many parts to split `count` items into: one per core (at most 8), each
// at least minPerPart long, and never fewer than one.
inline size_t partCount(size_t count, size_t minPerPart)
{
    const size_t cores = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    return std::clamp<size_t>(minPerPart ? count / minPerPart : cores, 1, cores);
}

// Runs fn(worker, chunk) for every chunk 0 .. chunks - 1 on `workers` threads
// (the calling thread is worker workers - 1 and returns once all chunks are
// done). Chunks are handed out one at a time as threads come free, so a core
// busy with other work holds up at most one chunk instead of half the frame.
// A thread that cannot be started leaves its chunks to the others.
template <class Fn>
void forEachChunk(size_t chunks, size_t workers, Fn&& fn)
{
    std::atomic<size_t> next{0};
    auto work = [&fn, &next, chunks](size_t worker) {
        for (size_t chunk = next++; chunk < chunks; chunk = next++)
            fn(worker, chunk);
    };
    std::vector<std::thread> threads;
    for (size_t worker = 0; worker + 1 < workers; ++worker) {
        try {
            threads.emplace_back(work, worker);
        } catch (...) {
            break;
        }
    }
    work(workers == 0 ? 0 : workers - 1);
    for (auto& thread : threads)
        thread.join();
}

} // namespace kernels
