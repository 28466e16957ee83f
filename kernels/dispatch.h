// Runtime CPU dispatch for the kernels' hot loops.
//
// The shipped binaries run on any x86-64, so there is no -march=native. A loop
// marked VELA_TARGET_CLONES is compiled three times and the loader picks the
// best version for the CPU it finds (an ifunc):
//   x86-64-v3  AVX2: sixteen 16-bit lanes a step, what the workstations have;
//   x86-64-v2  SSE4.1/SSSE3: unsigned 16-bit min/max (the median network, the
//              sigma filter's range test) and byte shuffles (the display
//              bytes), which plain SSE2 has to emulate;
//   default    baseline x86-64.
// x86-64-v3 also brings FMA: the kernels are built with -ffp-contract=off so
// that no multiply-add is fused and every clone rounds as the reference does.
// Plain code on other architectures and compilers.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VELA_TARGET_CLONES                                                                         \
    __attribute__((target_clones("arch=x86-64-v3", "arch=x86-64-v2", "default")))
#else
#define VELA_TARGET_CLONES
#endif

// For the small helpers a cloned loop calls: inlined, they are compiled with
// the clone's instructions.
#if defined(__GNUC__)
#define VELA_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define VELA_ALWAYS_INLINE inline
#endif
