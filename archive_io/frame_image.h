// A grey image of unsigned 16-bit values in host order, row-major, top row
// first, no padding: the working frame (3072 x 3072) or, in tests, any size.
// The pixels are borrowed; the caller keeps them alive during the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace archive {

inline constexpr int kFrameSide = 3072;
inline constexpr std::size_t kFramePixels = std::size_t(kFrameSide) * kFrameSide;
inline constexpr std::size_t kFrameBytes = kFramePixels * 2; // 18,874,368

struct FrameImage {
    std::span<const std::uint16_t> pixels;
    int width = 0;
    int height = 0;

    // True when the size is positive and the pixels cover it exactly.
    bool valid() const
    {
        return width > 0 && height > 0 && pixels.size() == std::size_t(width) * std::size_t(height);
    }
};

} // namespace archive
