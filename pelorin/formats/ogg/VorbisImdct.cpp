/*
 * Computes the inverse MDCT of one block size, and supplies the bit-reversal table and window
 * slope that go with it. init fills the twiddle tables and buffers for a size, then inverse runs
 * pre-twiddle, butterflies, post-twiddle and unfolding over them. init must come first, with a
 * power of two of at least 8. inverse writes to work and scratch, so one object cannot serve two
 * threads at once.
 */
#include "pelorin/formats/ogg/VorbisImdct.h"

#include <cmath>
#include <numbers>

namespace pelorin {

namespace {

std::complex<float> unitAt(double angle)
{
    const auto a = float(angle);
    return {std::cos(a), std::sin(a)};
}

} // namespace

void VorbisImdct::init(int n)
{
    size = n;
    // Below 8 there would be no FFT roots, so the tables stay as they were although size has
    // already changed.
    if (n < 8)
        return;
    const int quarter = n / 4;
    const double twoPi = 2 * std::numbers::pi;
    preTwiddle.resize(std::size_t(quarter));
    postTwiddle.resize(std::size_t(quarter));
    for (int k = 0; k < quarter; ++k) {
        preTwiddle[std::size_t(k)] = unitAt(-twoPi * (k + 0.25) / n);
        postTwiddle[std::size_t(k)] = unitAt(-twoPi * k / n);
    }
    fftTwiddle.resize(std::size_t(n / 8));
    for (int k = 0; k < n / 8; ++k)
        fftTwiddle[std::size_t(k)] = unitAt(-twoPi * k / quarter);
    work.assign(std::size_t(quarter), {});
    bitReverse = bitReversedIndices(quarter);
    scratch.assign(std::size_t(n / 2), 0.0F);
}

void VorbisImdct::inverse(const float* input, float* output)
{
    const int n = size;
    const int half = n / 2;
    const int quarter = n / 4;
    // Complex values as float pairs (the layout std::complex guarantees): the compiler keeps scalar
    // arithmetic in registers, where packed complex temporaries went through memory.
    auto* w = reinterpret_cast<float*>(work.data());
    const auto* pre = reinterpret_cast<const float*>(preTwiddle.data());
    const auto* post = reinterpret_cast<const float*>(postTwiddle.data());
    const auto* roots = reinterpret_cast<const float*>(fftTwiddle.data());
    // Pairs an even input from the front with an odd one from the back and stores the product at
    // its bit-reversed slot, so that the in-place butterflies end in natural order. With n = 16, k
    // = 1 takes input[2] and input[5] and goes to slot 2.
    for (int k = 0; k < quarter; ++k) {
        const float re = input[2 * k];
        const float im = input[half - 1 - 2 * k];
        const int r = bitReverse[std::size_t(k)];
        w[2 * r] = re * pre[2 * k] - im * pre[2 * k + 1];
        w[2 * r + 1] = re * pre[2 * k + 1] + im * pre[2 * k];
    }
    for (int g = 2; g <= quarter; g *= 2) {
        const int h = g / 2;
        // The table holds the roots of the widest stage; narrower stages step through it by
        // stride, which keeps j * stride below n / 8.
        const int stride = quarter / g;
        for (int start = 0; start < quarter; start += g)
            for (int j = 0; j < h; ++j) {
                const float tr = roots[2 * j * stride];
                const float ti = roots[2 * j * stride + 1];
                float* a = w + 2 * (start + j);
                float* b = w + 2 * (start + j + h);
                const float xr = tr * b[0] - ti * b[1];
                const float xi = tr * b[1] + ti * b[0];
                b[0] = a[0] - xr;
                b[1] = a[1] - xi;
                a[0] += xr;
                a[1] += xi;
            }
    }
    float* s = scratch.data();
    for (int k = 0; k < quarter; ++k) {
        const float vr = w[2 * k];
        const float vi = w[2 * k + 1];
        s[2 * k] = vr * post[2 * k] - vi * post[2 * k + 1];
        s[half - 1 - 2 * k] = -(vr * post[2 * k + 1] + vi * post[2 * k]);
    }
    // The half block unfolds to n outputs: the first half is odd about its middle and the second
    // half even, the aliasing that overlapping windowed blocks cancel.
    for (int i = 0; i < quarter; ++i)
        output[i] = s[quarter + i];
    for (int m = 0; m < half; ++m)
        output[quarter + m] = -s[half - 1 - m];
    for (int m = 0; m < quarter; ++m)
        output[3 * quarter + m] = -s[m];
}

std::vector<std::int32_t> bitReversedIndices(int count)
{
    int bits = 0;
    while ((1 << bits) < count)
        ++bits;
    std::vector<std::int32_t> table(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((k >> b) & 1) << (bits - 1 - b);
        table[std::size_t(k)] = r;
    }
    return table;
}

std::vector<float> vorbisWindowSlope(int n)
{
    const int half = n / 2;
    std::vector<float> slope(static_cast<std::size_t>(half));
    // The squares of slope[j] and slope[half - 1 - j] add up to 1, because s at the mirrored place
    // is the cosine of the same angle.
    for (int j = 0; j < half; ++j) {
        const double s = std::sin(std::numbers::pi / 2 * (j + 0.5) / half);
        slope[std::size_t(j)] = float(std::sin(std::numbers::pi / 2 * s * s));
    }
    return slope;
}

} // namespace pelorin
