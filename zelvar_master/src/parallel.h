// parallel.h - splitting a plane's rows over worker threads.
#ifndef ZELVAR_MASTER_PARALLEL_H
#define ZELVAR_MASTER_PARALLEL_H

#include <algorithm>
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

inline int resolveThreads(int threads, std::size_t pixels) {
    return threads > 0 ? threads : autoThreads(pixels);
}

// Calls fn(block, begin, end) for `blocks` contiguous parts of [0, count),
// block 0 on the calling thread and the others on their own threads, and
// returns when all are done. If a thread cannot be started its part runs on
// the calling thread: the result is the same, only slower.
template <class Fn>
void forEachBlock(int count, int blocks, Fn&& fn) {
    blocks = std::max(1, std::min(blocks, count));
    auto bounds = [&](int b) { return int((long long)count * b / blocks); };
    std::vector<std::thread> workers;
    std::vector<int> inline_blocks;
    for (int b = 1; b < blocks; ++b) {
        try {
            workers.emplace_back([&fn, b, lo = bounds(b), hi = bounds(b + 1)] { fn(b, lo, hi); });
        } catch (...) {
            inline_blocks.push_back(b);
        }
    }
    if (count > 0) fn(0, bounds(0), bounds(1));
    for (int b : inline_blocks) fn(b, bounds(b), bounds(b + 1));
    for (auto& w : workers) w.join();
}

}  // namespace zm

#endif
