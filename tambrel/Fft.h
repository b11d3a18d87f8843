#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tambrel {

// A discrete Fourier transform of one fixed size, prepared in the constructor and then run without
// allocating. Complex values are interleaved (real, imaginary) pairs of floats; a real transform of size n
// has n/2 + 1 bins. Powers of two run a radix-2 transform after a first radix-4 pass; other sizes run
// Bluestein's chirp algorithm on a power-of-two engine. The real transforms use the engine's work buffers:
// one engine serves one thread at a time.
class Fft {
public:
    // A size of 0 is taken as 1. Allocates.
    explicit Fft(std::size_t size);
    ~Fft();

    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;

    std::size_t getSize() const { return n_; }
    bool isPowerOfTwo() const { return powerOfTwo_; }

    // Powers of two only: n complex values in place, unscaled both ways.
    void performComplex(float* data, bool inverse) const;
    // Other sizes: n complex values; the inverse is scaled by 1/n. Input and output may be the same array.
    void performBluestein(const float* input, float* output, bool inverse);

    // n real samples to n/2 + 1 bins, unscaled.
    void forwardReal(const float* input, float* output);
    // n/2 + 1 bins to n real samples, scaled by 1/n so that it undoes forwardReal.
    void inverseReal(const float* input, float* output);

private:
    void transformAnySize(float* data, bool inverse);

    std::size_t n_;
    bool powerOfTwo_;
    std::vector<float> twiddles_;          // exp(-2πik/n), k < n/2, as (cos, sin)
    // The same values per radix-2 pass in reading order, each twice: (tr, tr) and (−ti, ti), or (ti, −ti)
    // for the inverse.
    std::vector<float> stageReal_;
    std::vector<float> stageImag_;
    std::vector<float> stageImagInverse_;
    std::vector<std::uint32_t> reversed_;  // the bit-reversal permutation
    std::unique_ptr<Fft> nested_;          // n/2 for the real split, or the Bluestein engine
    std::vector<float> chirp_;             // exp(-iπ(k² mod 2n)/n), k < n
    std::vector<float> chirpSpectrum_;     // the transformed chirp filter, h values
    std::vector<float> chirpWork_;         // h values
    std::vector<float> work_;              // n values
};

} // namespace tambrel
