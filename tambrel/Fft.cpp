/*
 * Computes discrete Fourier transforms of one fixed size from tables and buffers that the
 * constructor builds. A power of two runs performComplex directly; another size becomes a
 * convolution with a chirp, carried out by a nested power-of-two engine. For real data whose size
 * is a power of two from 4 up, forwardReal packs the samples into a half-size complex transform
 * and splits the result, and inverseReal merges the bins back before the nested engine runs in
 * reverse.
 */
#include "tambrel/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tambrel {

namespace {

// Two interleaved complex values.
using Pair = float __attribute__((vector_size(16)));

// (re, im) pairs times these: conjugated, or with the real part negated.
constexpr Pair kConjugate = {1.0f, -1.0f, 1.0f, -1.0f};
constexpr Pair kNegateReal = {-1.0f, 1.0f, -1.0f, 1.0f};

bool isPow2(std::size_t n)
{
    return (n & (n - 1)) == 0;
}

std::vector<float> unitCircle(std::size_t count, std::size_t n)
{
    std::vector<float> values(2 * count);
    for (std::size_t k = 0; k < count; ++k) {
        // Each angle is computed afresh in double precision, so rounding errors do not build up
        // along the table as they would with repeated rotation.
        const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        values[2 * k] = static_cast<float>(std::cos(angle));
        values[2 * k + 1] = static_cast<float>(std::sin(angle));
    }
    return values;
}

} // namespace

Fft::Fft(std::size_t size) : n_(std::max<std::size_t>(size, 1)), powerOfTwo_(isPow2(n_))
{
    work_.assign(2 * n_, 0.0f);
    if (powerOfTwo_) {
        twiddles_ = unitCircle(std::max<std::size_t>(n_ / 2, 1), n_);
        reversed_.resize(n_);
        int bits = 0;
        while ((std::size_t{1} << bits) < n_)
            ++bits;
        // Mirrors the low bits of each index: for n = 8, index 1 (001) maps to 4 (100) and 3 (011)
        // to 6 (110).
        for (std::size_t i = 0; i < n_; ++i) {
            std::size_t r = 0;
            for (int b = 0; b < bits; ++b)
                r |= ((i >> b) & 1) << (bits - 1 - b);
            reversed_[i] = static_cast<std::uint32_t>(r);
        }
        // Each radix-2 pass's twiddles t[k·n/span] laid out one after another, so a pass reads them in order.
        for (std::size_t span = 8; span <= n_; span <<= 1)
            for (std::size_t k = 0; k < span / 2; ++k) {
                // A pass of a smaller span steps through the full table in strides: for n = 16 and
                // span 8 the stride is 2, so k = 1 reads entry 2, exp(-2πi·2/16) = exp(-2πi/8).
                const float tr = twiddles_[2 * k * (n_ / span)];
                const float ti = twiddles_[2 * k * (n_ / span) + 1];
                stageReal_.insert(stageReal_.end(), {tr, tr});
                stageImag_.insert(stageImag_.end(), {-ti, ti});
                stageImagInverse_.insert(stageImagInverse_.end(), {ti, -ti});
            }
        // The real transforms split and merge a half-size transform with the same twiddles exp(-2πik/n).
        if (n_ >= 4)
            nested_ = std::make_unique<Fft>(n_ / 2);
        return;
    }

    std::size_t h = 1;
    // The convolution spans 2n - 1 points. A shorter circular transform would wrap its tail onto
    // wanted results; n = 5 needs 9 points and so takes h = 16.
    while (h < 2 * n_ - 1)
        h <<= 1;
    nested_ = std::make_unique<Fft>(h);
    chirp_.resize(2 * n_);
    const std::uint64_t period = 2 * static_cast<std::uint64_t>(n_);
    for (std::size_t k = 0; k < n_; ++k) {
        // exp(-iπk²/n) repeats when k² grows by 2n, so the reduction changes no value but keeps
        // the angle small and precise. For n = 5 and k = 4, 16 mod 10 gives 6 and the angle -6π/5.
        const std::uint64_t square = static_cast<std::uint64_t>(k) * k % period;
        const double angle = -std::numbers::pi * static_cast<double>(square) / static_cast<double>(n_);
        chirp_[2 * k] = static_cast<float>(std::cos(angle));
        chirp_[2 * k + 1] = static_cast<float>(std::sin(angle));
    }
    chirpSpectrum_.assign(2 * h, 0.0f);
    chirpSpectrum_[0] = chirp_[0];
    chirpSpectrum_[1] = -chirp_[1];
    // The filter is the conjugate chirp, which is even in k; its negative lags wrap round to the
    // end of the buffer. For n = 5 and h = 16 it fills slots 0 to 4 and 12 to 15, and the rest
    // stay zero.
    for (std::size_t k = 1; k < n_; ++k) {
        chirpSpectrum_[2 * k] = chirpSpectrum_[2 * (h - k)] = chirp_[2 * k];
        chirpSpectrum_[2 * k + 1] = chirpSpectrum_[2 * (h - k) + 1] = -chirp_[2 * k + 1];
    }
    nested_->performComplex(chirpSpectrum_.data(), false);
    chirpWork_.assign(2 * h, 0.0f);
}

Fft::~Fft() = default;

// Reorders the data by bit reversal, then builds transforms of growing span in place. It needs the
// tables made for powers of two, and writes to nothing but the data.
void Fft::performComplex(float* data, bool inverse) const
{
    const std::size_t n = n_;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t r = reversed_[i];
        // Bit reversal is its own inverse, so without this test each pair would be swapped twice
        // and end where it began.
        if (i < r) {
            std::swap(data[2 * i], data[2 * r]);
            std::swap(data[2 * i + 1], data[2 * r + 1]);
        }
    }
    if (n == 1)
        return;
    if (n == 2) {
        const float ar = data[0], ai = data[1], br = data[2], bi = data[3];
        data[0] = ar + br;
        data[1] = ai + bi;
        data[2] = ar - br;
        data[3] = ai - bi;
        return;
    }

    // The first two radix-2 stages at once: their only twiddles are 1 and ∓i.
    const float turn = inverse ? -1.0f : 1.0f;
    // Inputs 1, 2, 3, 4 arrive reordered as 1, 3, 2, 4: the sums are 4 and 6, the differences -2
    // and -2, and the forward results 10, -2 + 2i, -2 and -2 - 2i.
    for (std::size_t g = 0; g < 2 * n; g += 8) {
        float* p = data + g;
        const float s0r = p[0] + p[2], s0i = p[1] + p[3];
        const float d0r = p[0] - p[2], d0i = p[1] - p[3];
        const float s1r = p[4] + p[6], s1i = p[5] + p[7];
        const float d1r = p[4] - p[6], d1i = p[5] - p[7];
        // (d1r + i·d1i)·(∓i)
        const float rr = turn * d1i, ri = -turn * d1r;
        p[0] = s0r + s1r;
        p[1] = s0i + s1i;
        p[4] = s0r - s1r;
        p[5] = s0i - s1i;
        p[2] = d0r + rr;
        p[3] = d0i + ri;
        p[6] = d0r - rr;
        p[7] = d0i - ri;
    }

    // Two butterflies at a time on pairs of complex values: v·t = v·(tr, tr) + swap(v)·(−ti, ti).
    const float* real = stageReal_.data();
    const float* imag = inverse ? stageImagInverse_.data() : stageImag_.data();
    // The spans must rise from 8, because the stage tables were laid out in that order and the
    // pointers just move on by 2·half floats. Half is at least 4 here, so steps of two complex
    // values leave no remainder.
    for (std::size_t span = 8; span <= n; span <<= 1) {
        const std::size_t half = span / 2;
        for (std::size_t g = 0; g < n; g += span) {
            float* u = data + 2 * g;
            float* v = u + 2 * half;
            for (std::size_t k = 0; k < 2 * half; k += 4) {
                Pair a, b, tr, ti;
                std::memcpy(&a, u + k, sizeof a);
                std::memcpy(&b, v + k, sizeof b);
                std::memcpy(&tr, real + k, sizeof tr);
                std::memcpy(&ti, imag + k, sizeof ti);
                const Pair swapped = __builtin_shufflevector(b, b, 1, 0, 3, 2);
                const Pair product = b * tr + swapped * ti;
                const Pair sum = a + product;
                const Pair difference = a - product;
                std::memcpy(u + k, &sum, sizeof sum);
                std::memcpy(v + k, &difference, sizeof difference);
            }
        }
        real += 2 * half;
        imag += 2 * half;
    }
}

// Uses jk = (j² + k² - (k - j)²)/2: multiply the input by the chirp, convolve with the conjugate
// chirp through the nested engine, then multiply by the chirp again. The input is fully read into
// the work buffer before the output is written, which is what allows both to be one array.
void Fft::performBluestein(const float* input, float* output, bool inverse)
{
    const std::size_t n = n_;
    const std::size_t h = nested_->getSize();
    float* a = chirpWork_.data();
    const float sign = inverse ? -1.0f : 1.0f;
    for (std::size_t k = 0; k < n; ++k) {
        const float cr = chirp_[2 * k], ci = sign * chirp_[2 * k + 1];
        const float xr = input[2 * k], xi = input[2 * k + 1];
        a[2 * k] = xr * cr - xi * ci;
        a[2 * k + 1] = xr * ci + xi * cr;
    }
    // Clears what the previous call left behind as well as padding the input for the convolution.
    std::fill(a + 2 * n, a + 2 * h, 0.0f);
    nested_->performComplex(a, false);
    const float* b = chirpSpectrum_.data();
    for (std::size_t j = 0; j < h; ++j) {
        float br, bi;
        if (inverse) {
            // The inverse needs the spectrum of the conjugated filter, which is the conjugate of
            // the stored one read backwards. The mask sends j = 0 to 0 instead of h, one past the
            // end.
            const std::size_t m = (h - j) & (h - 1);
            br = b[2 * m];
            bi = -b[2 * m + 1];
        } else {
            br = b[2 * j];
            bi = b[2 * j + 1];
        }
        const float ar = a[2 * j], ai = a[2 * j + 1];
        a[2 * j] = ar * br - ai * bi;
        a[2 * j + 1] = ar * bi + ai * br;
    }
    nested_->performComplex(a, true);
    // The nested round trip is unscaled, so 1/h undoes it. With n = 5 and h = 16 the factor is
    // 1/16 forward and 1/80 for the inverse.
    const float scale = 1.0f / static_cast<float>(h) / (inverse ? static_cast<float>(n) : 1.0f);
    for (std::size_t k = 0; k < n; ++k) {
        const float cr = chirp_[2 * k], ci = sign * chirp_[2 * k + 1];
        const float rr = a[2 * k] * scale, ri = a[2 * k + 1] * scale;
        output[2 * k] = rr * cr - ri * ci;
        output[2 * k + 1] = rr * ci + ri * cr;
    }
}

void Fft::transformAnySize(float* data, bool inverse)
{
    if (powerOfTwo_)
        performComplex(data, inverse);
    else
        performBluestein(data, data, inverse);
}

void Fft::forwardReal(const float* input, float* output)
{
    const std::size_t n = n_;
    if (!powerOfTwo_ || n < 4) {
        for (std::size_t m = 0; m < n; ++m) {
            work_[2 * m] = input[m];
            work_[2 * m + 1] = 0.0f;
        }
        transformAnySize(work_.data(), false);
        std::copy(work_.begin(), work_.begin() + static_cast<std::ptrdiff_t>(2 * (n / 2 + 1)), output);
        // A real input's first and (for even n) middle bins are real; drop the chirp's rounding residue.
        output[1] = 0.0f;
        if (n % 2 == 0)
            output[n + 1] = 0.0f;
        return;
    }

    // Even samples become real parts and odd samples imaginary parts. The conjugate symmetry of
    // real signals then separates their spectra E and O, which the twiddles join into the bins of
    // the full size.
    const std::size_t half = n / 2;
    float* z = work_.data();
    std::copy(input, input + n, z); // x[2m] + i·x[2m+1]
    nested_->performComplex(z, false);
    const float* r = twiddles_.data();
    const float z0r = z[0], z0i = z[1];
    // Two bins at a time, with the same operations in the same order as the single-bin loop below.
    std::size_t k = 1;
    // Bins k and k + 1 need mirrors half - k and half - k - 1, which lie in memory the other way
    // round, hence the reversing shuffle. For n = 16 this loop covers bins 1 to 6 and leaves bin 7
    // to the next.
    for (; k + 1 < half; k += 2) {
        Pair a, b, t;
        std::memcpy(&a, z + 2 * k, sizeof a);
        std::memcpy(&b, z + 2 * (half - k - 1), sizeof b);
        std::memcpy(&t, r + 2 * k, sizeof t);
        const Pair bc = __builtin_shufflevector(b, b, 2, 3, 0, 1) * kConjugate;
        const Pair e = 0.5f * (a + bc);
        const Pair o = 0.5f * (a - bc);
        const Pair rr = __builtin_shufflevector(t, t, 0, 0, 2, 2);
        const Pair ri = __builtin_shufflevector(t, t, 1, 1, 3, 3);
        const Pair product = o * rr + ri * __builtin_shufflevector(o, o, 1, 0, 3, 2) * kNegateReal;
        const Pair x = e + __builtin_shufflevector(product, product, 1, 0, 3, 2) * kConjugate;
        std::memcpy(output + 2 * k, &x, sizeof x);
    }
    for (; k < half; ++k) {
        const float ar = z[2 * k], ai = z[2 * k + 1];
        const float br = z[2 * (half - k)], bi = -z[2 * (half - k) + 1]; // conj(Z[half - k])
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
        const float orr = 0.5f * (ar - br), oi = 0.5f * (ai - bi);
        // X = E − i·r·O
        const float tr = r[2 * k] * orr - r[2 * k + 1] * oi;
        const float ti = r[2 * k] * oi + r[2 * k + 1] * orr;
        output[2 * k] = er + ti;
        output[2 * k + 1] = ei - tr;
    }
    // Bin 0 is the even sum plus the odd sum, the middle bin their difference: samples 1, 2, 3, 4
    // give z0 = 4 + 6i, hence 10 and -2.
    output[0] = z0r + z0i;
    output[1] = 0.0f;
    output[2 * half] = z0r - z0i;
    output[2 * half + 1] = 0.0f;
}

void Fft::inverseReal(const float* input, float* output)
{
    const std::size_t n = n_;
    if (!powerOfTwo_ || n < 4) {
        const std::size_t bins = n / 2 + 1;
        for (std::size_t k = 0; k < n; ++k) {
            // Bins above the middle are the conjugates of the lower ones: for n = 5, bins 3 and 4
            // come from 2 and 1.
            if (k < bins) {
                work_[2 * k] = input[2 * k];
                work_[2 * k + 1] = input[2 * k + 1];
            } else {
                work_[2 * k] = input[2 * (n - k)];
                work_[2 * k + 1] = -input[2 * (n - k) + 1];
            }
        }
        transformAnySize(work_.data(), true);
        // The power-of-two transform is unscaled; Bluestein's inverse already divided by n.
        const float scale = powerOfTwo_ ? 1.0f / static_cast<float>(n) : 1.0f;
        for (std::size_t m = 0; m < n; ++m)
            output[m] = work_[2 * m] * scale;
        return;
    }

    const std::size_t half = n / 2;
    float* z = work_.data();
    const float* r = twiddles_.data();
    std::size_t k = 0;
    // Starts at 0, unlike the forward split, because bin 0 pairs with the middle bin: 10 and -2
    // give back 4 + 6i.
    for (; k + 1 < half; k += 2) {
        Pair a, b, t;
        std::memcpy(&a, input + 2 * k, sizeof a);
        std::memcpy(&b, input + 2 * (half - k - 1), sizeof b);
        std::memcpy(&t, r + 2 * k, sizeof t);
        const Pair bc = __builtin_shufflevector(b, b, 2, 3, 0, 1) * kConjugate;
        const Pair e = 0.5f * (a + bc);
        const Pair d = 0.5f * (a - bc);
        const Pair cr = __builtin_shufflevector(t, t, 0, 0, 2, 2);
        const Pair ci = -__builtin_shufflevector(t, t, 1, 1, 3, 3);
        const Pair product = cr * d + ci * __builtin_shufflevector(d, d, 1, 0, 3, 2) * kNegateReal;
        const Pair zk = e + __builtin_shufflevector(product, product, 1, 0, 3, 2) * kNegateReal;
        std::memcpy(z + 2 * k, &zk, sizeof zk);
    }
    for (; k < half; ++k) {
        const float ar = input[2 * k], ai = input[2 * k + 1];
        const float br = input[2 * (half - k)], bi = -input[2 * (half - k) + 1];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
        const float dr = 0.5f * (ar - br), di = 0.5f * (ai - bi);
        // i·conj(r)·D
        const float cr = r[2 * k], ci = -r[2 * k + 1];
        const float pr = cr * dr - ci * di, pi = cr * di + ci * dr;
        z[2 * k] = er - pi;
        z[2 * k + 1] = ei + pr;
    }
    nested_->performComplex(z, true);
    // The nested inverse is unscaled over n/2 points, so the factor is 2/n.
    const float scale = 2.0f / static_cast<float>(n);
    for (std::size_t m = 0; m < n; ++m)
        output[m] = z[m] * scale;
}

} // namespace tambrel
