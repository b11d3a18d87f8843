/*
 * Times a forward and inverse real transform of the project's Fft against single-precision FFTW at
 * two sizes. Both transform the same seeded noise back and forth in place, so each iteration
 * starts from the last one's result.
 */
#include "tambrel/Fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <random>
#include <vector>

namespace {

std::vector<float> noise(std::size_t n)
{
    std::mt19937 random(1);
    std::normal_distribution<float> normal;
    std::vector<float> x(n);
    for (auto& v : x)
        v = normal(random);
    return x;
}

// One forward and one inverse real transform, as the denoiser runs them per frame.
void ours(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    tambrel::Fft fft(n);
    auto x = noise(n);
    // n / 2 + 1 complex bins stored as pairs of floats.
    std::vector<float> bins(n + 2);
    for (auto _ : state) {
        fft.forwardReal(x.data(), bins.data());
        fft.inverseReal(bins.data(), x.data());
        benchmark::DoNotOptimize(x.data());
    }
}

void fftwReference(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    float* x = fftwf_alloc_real(static_cast<std::size_t>(n));
    fftwf_complex* bins = fftwf_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, x, bins, FFTW_MEASURE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(n, bins, x, FFTW_MEASURE);
    // Filled in only after planning, because FFTW_MEASURE overwrites the arrays while it tries out
    // plans.
    const auto input = noise(static_cast<std::size_t>(n));
    std::copy(input.begin(), input.end(), x);
    // Without this factor x would grow n-fold per iteration and, at n = 256, overflow a float
    // after about 16.
    const float scale = 1.0f / static_cast<float>(n);
    for (auto _ : state) {
        fftwf_execute(forward);
        fftwf_execute(inverse);
        for (int i = 0; i < n; ++i) // FFTW's inverse is unscaled; ours divides by n
            x[i] *= scale;
        benchmark::DoNotOptimize(x);
    }
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(bins);
    fftwf_free(x);
}

} // namespace

BENCHMARK(ours)->Name("Fft/ours")->Arg(256)->Arg(2048);
BENCHMARK(fftwReference)->Name("Fft/fftwf")->Arg(256)->Arg(2048);
