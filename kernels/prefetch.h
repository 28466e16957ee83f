// Asking for a row ahead of the loops that read a frame row by row.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kernels {

// Starts loading a row of `width` values into the cache. The hardware
// prefetcher stops at every 4 kB page, and a frame row of 6 kB crosses one or
// two, so a kernel that walks rows asks for the next one while it works on
// this one.
inline void prefetchRow(const uint16_t* row, std::size_t width)
{
    const char* bytes = reinterpret_cast<const char*>(row);
    for (std::size_t offset = 0; offset < width * sizeof(uint16_t); offset += 64)
        __builtin_prefetch(bytes + offset);
}

} // namespace kernels
