// noise_source.h - the random numbers and the row splitting of the frame synthesis.
//
// Every row of every frame draws from a generator of its own, seeded by
// (seed, stream, frame, row), so a frame does not depend on how many threads
// build it, and maps and frames never share numbers.
#ifndef VD_NOISE_SOURCE_H
#define VD_NOISE_SOURCE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace vd {

// Streams of the generator.
enum Stream : std::uint64_t {
    kStreamOffset = 1,
    kStreamGain = 2,
    kStreamDefects = 3,
    kStreamFrame = 4,
    kStreamQuanta = 5,     // the physical model's quantum noise
    kStreamElectronic = 6, // the physical model's read-out noise
};

inline std::uint64_t splitMix(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

inline std::uint64_t rowState(std::uint64_t seed, std::uint64_t stream, std::uint64_t frame,
                              std::uint64_t row)
{
    std::uint64_t s = seed;
    std::uint64_t h = splitMix(s);
    s = h ^ (stream * 0xD1B54A32D192ED03ull);
    h = splitMix(s);
    s = h ^ (frame * 0x8CB92BA72F3D8DD7ull);
    h = splitMix(s);
    s = h ^ (row * 0xABC98388FB8FAC03ull);
    return splitMix(s);
}

// Standard normal quantiles at (i + 0.5) / 65536: a 16-bit random index gives
// a normal sample without a logarithm or a division per pixel.
class NormalTable {
public:
    NormalTable()
    {
        for (int i = 0; i < kSize; ++i)
            m_values[std::size_t(i)] = float(inverseNormal((i + 0.5) / kSize));
    }
    float operator[](std::uint32_t index) const { return m_values[index & (kSize - 1)]; }
    static constexpr int kSize = 65536;

private:
    // Newton steps on erfc from a rational first guess; plenty for a table.
    static double inverseNormal(double p)
    {
        double t = std::sqrt(-2.0 * std::log(p < 0.5 ? p : 1.0 - p));
        double x = t
            - (2.515517 + 0.802853 * t + 0.010328 * t * t)
                / (1.0 + 1.432788 * t + 0.189269 * t * t + 0.001308 * t * t * t);
        if (p < 0.5)
            x = -x;
        for (int k = 0; k < 4; ++k) {
            double err = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
            x -= err * std::sqrt(2.0 * M_PI) * std::exp(0.5 * x * x);
        }
        return x;
    }
    std::array<float, kSize> m_values{};
};

inline const NormalTable& normalTable()
{
    static const NormalTable table;
    return table;
}

// Runs fn(rowBegin, rowEnd) over rows 0..rows on the available cores.
template <typename Fn>
void forRowBlocks(int rows, Fn&& fn)
{
    unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    if (threads == 1) {
        fn(0, rows);
        return;
    }
    std::vector<std::thread> workers;
    int per = (rows + int(threads) - 1) / int(threads);
    for (unsigned t = 1; t < threads; ++t) {
        int begin = int(t) * per;
        int end = std::min(rows, begin + per);
        if (begin < end)
            workers.emplace_back([&fn, begin, end] { fn(begin, end); });
    }
    fn(0, std::min(rows, per));
    for (auto& w : workers)
        w.join();
}

} // namespace vd

#endif
