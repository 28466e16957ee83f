// Random planes for the kernel and image library tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace testframes {

using Plane = std::vector<uint16_t>;

// Every value 0 .. 65535, with the two extremes far more often than chance
// would give them, so clamps and saturation are always exercised, and 32768,
// where a compare that mixes signed and unsigned 16-bit lanes goes wrong.
inline Plane fullRange(std::size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Plane p(n);
    for (auto& v : p) {
        const uint32_t r = rng();
        v = r % 16 == 0 ? 0 : r % 16 == 1 ? 65535 : r % 16 == 2 ? 32768 : uint16_t(r >> 16);
    }
    return p;
}

// A detector-like plane: a level with Gaussian noise, plus a sprinkle of 0
// and 65535 (dead and saturated pixels).
inline Plane noisy(std::size_t n, uint32_t seed, double level, double sigma)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(level, sigma);
    Plane p(n);
    for (auto& v : p) {
        const uint32_t r = rng() % 64;
        double x = r == 0 ? 0.0 : r == 1 ? 65535.0 : noise(rng);
        v = uint16_t(x < 0 ? 0 : x > 65535 ? 65535 : x + 0.5);
    }
    return p;
}

struct Size {
    int width, height;
};

inline std::string name(const Size& s)
{
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

// Small and odd sizes: single rows and columns, sizes around the vector width
// and around the 64-pixel tiles, and one a few blocks across.
inline const std::vector<Size>& planeSizes()
{
    static const std::vector<Size> sizes = {{1, 1},   {2, 3},     {3, 3},   {7, 5},
                                            {3, 40},  {40, 3},    {33, 17}, {64, 64},
                                            {65, 67}, {130, 129}, {257, 31}};
    return sizes;
}

} // namespace testframes
