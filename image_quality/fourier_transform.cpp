// fourier_transform.cpp - an iterative radix-2 FFT with precomputed twiddles.
#include "fourier_transform.h"

#include <cassert>
#include <cmath>
#include <utility>

namespace image_quality {

FourierTransform::FourierTransform(int length) : m_length(length)
{
    assert(length >= 2 && (length & (length - 1)) == 0);
    int bits = 0;
    while ((1 << bits) < length)
        ++bits;
    m_reversed.resize(std::size_t(length));
    for (int i = 0; i < length; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        m_reversed[std::size_t(i)] = r;
    }
    for (int k = 0; k < length / 2; ++k)
        m_twiddle.push_back(std::polar(1.0, -2.0 * M_PI * k / length));
}

void FourierTransform::forward(std::complex<double>* data, int stride) const
{
    auto at = [data, stride](int i) -> std::complex<double>& {
        return data[std::size_t(i) * std::size_t(stride)];
    };
    for (int i = 0; i < m_length; ++i) {
        const int r = m_reversed[std::size_t(i)];
        if (r > i)
            std::swap(at(i), at(r));
    }
    for (int half = 1; half < m_length; half *= 2) {
        const int step = m_length / (2 * half);
        for (int start = 0; start < m_length; start += 2 * half)
            for (int k = 0; k < half; ++k) {
                // Written out: the library's complex product checks for
                // infinities on every call, which these finite values never are.
                const std::complex<double> a = at(start + k + half);
                const std::complex<double> w = m_twiddle[std::size_t(k * step)];
                const std::complex<double> odd(a.real() * w.real() - a.imag() * w.imag(),
                                               a.real() * w.imag() + a.imag() * w.real());
                const std::complex<double> even = at(start + k);
                at(start + k) = even + odd;
                at(start + k + half) = even - odd;
            }
    }
}

} // namespace image_quality
