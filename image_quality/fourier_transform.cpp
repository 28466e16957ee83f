// fourier_transform.cpp - an iterative radix-2 FFT with precomputed twiddles.
#include "fourier_transform.h"

#include <cassert>
#include <cmath>
#include <utility>
#include <vector>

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
    // Stage by stage, each stage's twiddles exp(-2 pi i k / (2 half)), k < half,
    // one after the other, so every butterfly loop reads them in order.
    for (int half = 1; half < length; half *= 2)
        for (int k = 0; k < half; ++k)
            m_stageTwiddles.push_back(std::polar(1.0, -M_PI * k / half));
}

void FourierTransform::forward(std::complex<double>* data, int stride) const
{
    if (stride != 1) {
        std::vector<std::complex<double>> line(static_cast<std::size_t>(m_length));
        for (int i = 0; i < m_length; ++i)
            line[std::size_t(i)] = data[std::size_t(i) * std::size_t(stride)];
        forward(line.data(), 1);
        for (int i = 0; i < m_length; ++i)
            data[std::size_t(i) * std::size_t(stride)] = line[std::size_t(i)];
        return;
    }
    for (int i = 0; i < m_length; ++i) {
        const int r = m_reversed[std::size_t(i)];
        if (r > i)
            std::swap(data[i], data[r]);
    }
    // As plain doubles, re and im side by side: the library's complex product
    // checks for infinities on every call, which these finite values never are.
    double* v = reinterpret_cast<double*>(data);
    const double* twiddle = reinterpret_cast<const double*>(m_stageTwiddles.data());
    for (int half = 1; half < m_length; half *= 2) {
        const double* w = twiddle + 2 * (half - 1); // this stage's half twiddles
        for (int start = 0; start < m_length; start += 2 * half) {
            double* even = v + 2 * start;
            double* odd = even + 2 * half;
            for (int k = 0; k < half; ++k) {
                const double wr = w[2 * k], wi = w[2 * k + 1];
                const double ar = odd[2 * k], ai = odd[2 * k + 1];
                const double tr = ar * wr - ai * wi, ti = ar * wi + ai * wr;
                const double er = even[2 * k], ei = even[2 * k + 1];
                even[2 * k] = er + tr;
                even[2 * k + 1] = ei + ti;
                odd[2 * k] = er - tr;
                odd[2 * k + 1] = ei - ti;
            }
        }
    }
}

} // namespace image_quality
