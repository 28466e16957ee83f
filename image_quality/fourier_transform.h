// fourier_transform.h - the discrete Fourier transform of a power-of-two length,
// in place (radix 2), for the noise power spectrum's regions.
#pragma once

#include <complex>
#include <vector>

namespace image_quality {

class FourierTransform {
public:
    // length a power of two, 2 or more.
    explicit FourierTransform(int length);
    int length() const { return m_length; }
    // X[k] = sum over n of x[n] exp(-2 pi i k n / length), for the `length`
    // values at data, data + stride, ...
    void forward(std::complex<double>* data, int stride = 1) const;

private:
    int m_length;
    std::vector<int> m_reversed;                       // bit-reversed index of each index
    std::vector<std::complex<double>> m_stageTwiddles; // length - 1 of them
};

} // namespace image_quality
