/*
 * Shapes a block of samples, turns it into spectral lines and judges how much error each line can
 * hide. makeWindow fills in a window that fits the neighbouring blocks, Mdct turns n windowed
 * samples into n / 2 lines, and PsyModel turns lines into one threshold per line. Mdct and
 * PsyModel need init before their first use: it builds their tables and sizes the scratch vectors
 * that forward and computeThreshold overwrite on each call. One object therefore can't serve two
 * calls at the same time.
 */
#include "pelorin/formats/ogg/VorbisEncoder.h"

#include "pelorin/formats/ogg/VorbisImdct.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelorin {

namespace {

double psyBark(double f) { return 13 * std::atan(0.00076 * f) + 3.5 * std::atan((f / 7500) * (f / 7500)); }

} // namespace

// A slope is the rising half of a window, so a block of n samples needs n / 2 values in its own
// slope. Only a long block looks at its neighbours; a short one uses its own slope on both sides.
void VorbisEncoder::makeWindow(const std::vector<float>& shortSlope, const std::vector<float>& longSlope, int n,
                               bool previousLong, bool nextLong, bool blockLong, float* output)
{
    std::fill(output, output + n, 1.0F);
    const int half = n / 2;
    const std::vector<float>& own = blockLong ? longSlope : shortSlope;
    const int s = int(shortSlope.size()) * 2;
    if (!blockLong || previousLong) {
        std::copy_n(own.begin(), half, output);
    } else {
        // Beside a short block the slope is centred on the quarter point. With n = 2048 and 128
        // short values, s is 256 and from is 512 - 64 = 448: zeros below 448, the slope up to 575,
        // ones from 576.
        const int from = n / 4 - s / 4;
        std::fill(output, output + from, 0.0F);
        std::copy_n(shortSlope.begin(), s / 2, output + from);
    }
    if (!blockLong || nextLong) {
        for (int i = half; i < n; ++i)
            output[i] = own[std::size_t(n - 1 - i)];
    } else {
        const int from = 3 * n / 4 - s / 4;
        const int to = 3 * n / 4 + s / 4;
        for (int i = from; i < to; ++i)
            output[i] = shortSlope[std::size_t(to - 1 - i)];
        std::fill(output + to, output + n, 0.0F);
    }
}

// size must be a power of two and at least 8, since the work is done by a radix-2 FFT of n / 4
// complex points.
void VorbisEncoder::Mdct::init(int size)
{
    n = size;
    const int quarter = n / 4;
    const double pi = std::numbers::pi;
    preTwiddle.resize(std::size_t(quarter));
    postTwiddle.resize(std::size_t(quarter));
    for (int m = 0; m < quarter; ++m) {
        preTwiddle[std::size_t(m)] = std::polar(1.0, -pi * (4 * m + 1) / (2.0 * n));
        postTwiddle[std::size_t(m)] = std::polar(1.0, -2 * pi * m / n);
    }
    fftRoots.resize(std::size_t(n / 8));
    for (int j = 0; j < n / 8; ++j)
        fftRoots[std::size_t(j)] = std::polar(1.0, -2 * pi * j / quarter);
    work.assign(std::size_t(quarter), {});
    bitReverse = bitReversedIndices(quarter);
    fold.assign(std::size_t(n / 2), 0.0);
}

void VorbisEncoder::Mdct::forward(const float* x, float* out)
{
    const int b = n / 4;
    const int half = n / 2;
    double* t = fold.data();
    // The n samples fold into n / 2 values, which the transform keeps apart. For n = 8, t is
    // -x5-x6, -x4-x7, x0-x3, x1-x2.
    for (int m = 0; m < b; ++m)
        t[m] = -double(x[3 * b - 1 - m]) - double(x[3 * b + m]);
    for (int m = b; m < 2 * b; ++m)
        t[m] = double(x[m - b]) - double(x[3 * b - 1 - m]);
    std::complex<double>* z = work.data();
    for (int m = 0; m < b; ++m) {
        const double re = t[2 * m];
        const double im = t[half - 1 - 2 * m];
        const std::complex<double> p = preTwiddle[std::size_t(m)];
        z[m] = {re * p.real() - im * p.imag(), re * p.imag() + im * p.real()};
    }
    for (int k = 0; k < b; ++k) {
        const int r = bitReverse[std::size_t(k)];
        // Swapping only when k < r exchanges each pair once; a second swap would undo the first.
        if (k < r)
            std::swap(z[k], z[r]);
    }
    for (int span = 2; span <= b; span *= 2) {
        const int h = span / 2;
        // One root table serves all spans: a span of 4 in an 8-point transform takes every second
        // root.
        const int stride = b / span;
        for (int start = 0; start < b; start += span)
            for (int j = 0; j < h; ++j) {
                const std::complex<double> root = fftRoots[std::size_t(j * stride)];
                const std::complex<double> u = z[start + j + h];
                const std::complex<double> v(root.real() * u.real() - root.imag() * u.imag(),
                                             root.real() * u.imag() + root.imag() * u.real());
                z[start + j + h] = z[start + j] - v;
                z[start + j] += v;
            }
    }
    const double scale = 4.0 / n;
    for (int m = 0; m < b; ++m) {
        const std::complex<double> p = postTwiddle[std::size_t(m)];
        const std::complex<double> v = z[m];
        out[2 * m] = float((v.real() * p.real() - v.imag() * p.imag()) * scale);
        // Even lines are filled upwards and odd lines downwards, so the two writes together cover
        // all n / 2 outputs.
        out[half - 1 - 2 * m] = float(-(v.real() * p.imag() + v.imag() * p.real()) * scale);
    }
}

void VorbisEncoder::PsyModel::init(int lineCount, int sampleRate, const PsyParams& p)
{
    bins = lineCount;
    params = p;
    const double lineHz = sampleRate / (2.0 * bins);
    bandEdges.assign(1, 0);
    double reference = psyBark(0.5 * lineHz);
    for (int g = 1; g < bins; ++g) {
        const double b = psyBark((g + 0.5) * lineHz);
        if (b - reference >= 0.5) {
            bandEdges.push_back(g);
            reference = b;
        }
    }
    bandEdges.push_back(bins);
    const std::size_t bands = bandEdges.size() - 1;
    bandBark.resize(bands);
    for (std::size_t b = 0; b < bands; ++b)
        bandBark[b] = float(psyBark((bandEdges[b] + bandEdges[b + 1]) * 0.5 * lineHz));
    ath.resize(std::size_t(bins));
    for (int i = 0; i < bins; ++i) {
        const double f = (i + 0.5) * lineHz;
        const double k = f > 20000 ? 20 : std::max(20.0, f) / 1000;
        double db = 3.64 * std::pow(k, -0.8) - 6.5 * std::exp(-0.6 * (k - 3.3) * (k - 3.3)) + 0.001 * std::pow(k, 4);
        // Above 20 kHz the formula is held at its 20 kHz value and rises by 1 dB per 100 Hz
        // instead.
        if (f > 20000)
            db += (f - 20000) / 100;
        db = std::min(db, 130.0);
        db = std::min(db, f < 1000 ? p.athCapLow : p.athCapHigh);
        ath[std::size_t(i)] = float(0.36 * std::pow(10.0, (db + p.athOffset - 96) / 10));
    }
    spread.assign(bands * bands, 0.0F);
    for (std::size_t j = 0; j < bands; ++j)
        for (std::size_t k = 0; k < bands; ++k) {
            // Row j is the band that masks, column k the band being masked. Both slopes are
            // positive dB per Bark; with slopeUp at 10, a band 2 Bark higher receives -20 dB, a
            // factor of 0.01.
            const double d = double(bandBark[k]) - bandBark[j];
            const double r = d >= 0 ? -d * p.slopeUp : d * p.slopeDown;
            spread[j * bands + k] = r > -60 ? float(std::pow(10.0, r / 10)) : 0.0F;
        }
    power.assign(std::size_t(bins), 0.0F);
    energy.assign(bands, 0.0F);
    mask.assign(bands, 0.0F);
}

void VorbisEncoder::PsyModel::computeThreshold(const float* x, float* threshold)
{
    for (int i = 0; i < bins; ++i) {
        const float before = i > 0 ? x[i - 1] : 0.0F;
        const float after = i + 1 < bins ? x[i + 1] : 0.0F;
        const float slope = (after - before) / 2;
        power[std::size_t(i)] = x[i] * x[i] + slope * slope;
    }
    const std::size_t bands = energy.size();
    for (std::size_t b = 0; b < bands; ++b) {
        float e = 0;
        for (int i = bandEdges[b]; i < bandEdges[b + 1]; ++i)
            e += power[std::size_t(i)];
        energy[b] = e;
    }
    std::fill(mask.begin(), mask.end(), 0.0F);
    for (std::size_t j = 0; j < bands; ++j) {
        if (!(energy[j] > 0))
            continue;
        int first = bandEdges[j];
        int end = bandEdges[j + 1];
        // A band of one line has equal geometric and arithmetic means and would always pass for
        // noise, so narrow bands are measured over five lines around their middle, fewer if the
        // spectrum ends first.
        if (end - first <= 4) {
            int mid = (first + end) / 2;
            if (mid < 3)
                mid = 2;
            first = mid - 2;
            end = std::min(mid + 3, bins);
        }
        double logSum = 0;
        double sum = 0;
        for (int i = first; i < end; ++i) {
            logSum += std::log(double(power[std::size_t(i)]) + 1e-20);
            sum += power[std::size_t(i)];
        }
        const int count = std::max(1, end - first);
        const double g = logSum / count;
        const double a = std::log(sum / count + 1e-20);
        const double flatness = (g - a) * 4.3429448190325175;
        // flatness is the ratio of the two means in dB, at most about 0. From -3 dB up the band
        // counts as noise, from -15 dB down as a pure tone; -9 dB gives t = 0.5.
        const double t = std::clamp((flatness + 3) / -12, 0.0, 1.0);
        const double offset = params.tonalOffset * t + params.noiseOffset * (1 - t)
                              + params.lowBoost * std::max(0.0, 1 - bandBark[j] / params.lowBoostLimit) + params.maskOffset;
        // A larger offset means a lower mask, so less error is allowed.
        const double gain = energy[j] * std::pow(10.0, -offset / 10);
        const float* row = spread.data() + j * bands;
        for (std::size_t k = 0; k < bands; ++k)
            mask[k] += float(gain * row[k]);
    }
    for (std::size_t b = 0; b < bands; ++b) {
        // mask holds energy for a whole band, while the threshold is compared per line. No band is
        // empty, because init's edges strictly increase.
        const float perLine = mask[b] / float(bandEdges[b + 1] - bandEdges[b]);
        for (int i = bandEdges[b]; i < bandEdges[b + 1]; ++i)
            threshold[i] = std::max(ath[std::size_t(i)], perLine);
    }
}

} // namespace pelorin
