#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace pelorin {

// The inverse MDCT of one block size, through a complex FFT of a quarter of the size. No scale factor.
struct VorbisImdct {
    std::int32_t size = 0;
    std::vector<std::complex<float>> preTwiddle;
    std::vector<std::complex<float>> postTwiddle;
    std::vector<std::complex<float>> fftTwiddle;
    std::vector<std::complex<float>> work;
    std::vector<std::int32_t> bitReverse;
    std::vector<float> scratch;

    void init(int n);
    // N/2 inputs become N outputs; the input is left as it was.
    void inverse(const float* input, float* output);
};

// k with its log2(count) low bits reversed, for k below count (a power of two): the order of an FFT's input.
std::vector<std::int32_t> bitReversedIndices(int count);

// The rising half of the window of a block of n samples: n/2 values.
std::vector<float> vorbisWindowSlope(int n);

} // namespace pelorin
