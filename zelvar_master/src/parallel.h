// parallel.h - splitting a plane's rows over worker threads.
#ifndef ZELVAR_MASTER_PARALLEL_H
#define ZELVAR_MASTER_PARALLEL_H

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>
#include <vector>

#include "kernels.h"

// Runtime dispatch: the hot loops are built twice, for AVX2 and for the
// baseline x86-64, and the loader picks one on the machine it runs on. Plain
// on other architectures.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZM_DISPATCH __attribute__((target_clones("avx2", "default")))
#else
#define ZM_DISPATCH
#endif

namespace zm {

inline int resolveThreads(int threads, std::size_t pixels)
{
    return threads > 0 ? threads : autoThreads(pixels);
}

// Calls fn(block, begin, end) for `blocks` contiguous parts of [0, count),
// block 0 on the calling thread and the others on their own threads, and
// returns when all are done. If a thread cannot be started its part runs on
// the calling thread: the result is the same, only slower. If any part throws
// (only running out of memory for working storage can), the others still
// finish and std::bad_alloc is thrown here afterwards.
template <class Fn>
void forEachBlock(int count, int blocks, Fn&& fn)
{
    blocks = std::max(1, std::min(blocks, count));
    auto bounds = [&](int b) { return int((long long)count * b / blocks); };
    std::atomic<bool> failed{false};
    auto run = [&](int b) {
        try {
            fn(b, bounds(b), bounds(b + 1));
        } catch (...) {
            failed = true;
        }
    };
    std::vector<std::thread> workers;
    std::vector<int> inlineBlocks;
    try {
        workers.reserve(std::size_t(blocks));
        inlineBlocks.reserve(std::size_t(blocks));
    } catch (...) {
        for (int b = 0; b < blocks; ++b)
            run(b);
        if (failed)
            throw std::bad_alloc();
        return;
    }
    for (int b = 1; b < blocks; ++b) {
        try {
            workers.emplace_back(run, b);
        } catch (...) {
            inlineBlocks.push_back(b);
        }
    }
    if (count > 0)
        run(0);
    for (int b : inlineBlocks)
        run(b);
    for (auto& w : workers)
        w.join();
    if (failed)
        throw std::bad_alloc();
}

} // namespace zm

#endif
