// Helpers shared by the imaging pixel kernels: runtime CPU dispatch and the
// split of a frame over the cores. No Qt here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

// The shipped binary runs on any x86-64; the hot loops are compiled a few times
// and the loader picks the best one for the CPU it finds (ifunc). Sanitizer
// builds keep one plain version so the reports stay readable.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define VELA_TARGET_CLONES __attribute__((target_clones("arch=x86-64-v3", "arch=x86-64-v2", "default")))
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

// Runs fn(part, begin, end) for part = 0 .. parts - 1 over contiguous ranges
// [count * part / parts, count * (part + 1) / parts), one thread each; the
// calling thread takes the last part and returns once all parts are done. A
// thread that cannot be started leaves its part to the calling thread.
template <class Fn>
void runParts(size_t count, size_t parts, Fn&& fn)
{
    if (parts <= 1) {
        fn(size_t{0}, size_t{0}, count);
        return;
    }
    std::vector<std::thread> workers;
    try {
        workers.reserve(parts - 1);
    } catch (...) {
    }
    for (size_t part = 0; part + 1 < parts; ++part) {
        const size_t begin = count * part / parts;
        const size_t end = count * (part + 1) / parts;
        try {
            workers.emplace_back([&fn, part, begin, end] { fn(part, begin, end); });
        } catch (...) {
            fn(part, begin, end);
        }
    }
    fn(parts - 1, count * (parts - 1) / parts, count);
    for (auto& worker : workers)
        worker.join();
}

// runParts with the part count chosen by partCount.
template <class Fn>
void forEachPart(size_t count, size_t minPerPart, Fn&& fn)
{
    runParts(count, partCount(count, minPerPart), std::forward<Fn>(fn));
}

} // namespace kernels
