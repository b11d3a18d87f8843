/*
 * Finds the cheapest coding for one signal's block: constant, verbatim, fixed predictor or
 * quantised linear predictor. analyseSubframe drives the rest: it strips shared low zero bits,
 * takes the verbatim size as the mark to beat, and lets a predictor replace it only with a smaller
 * computed size. The linear path runs from windowed autocorrelation through levinsonDurbin and
 * quantiseCoefficients to an integer residual, and both predictor paths end in choosePartitioning.
 * Trial residuals use scratch held in the settings, so one settings object cannot serve two calls
 * at once; a winner is copied into the choice.
 */
#include "pelorin/formats/flac/FlacSubframeAnalysis.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <utility>

namespace pelorin {

namespace {

bool fitsInt32(std::int64_t v) { return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max(); }

bool residualFits(const std::int64_t* residual, std::uint32_t from, std::uint32_t n)
{
    for (std::uint32_t i = from; i < n; ++i)
        if (!fitsInt32(residual[i]))
            return false;
    return true;
}

// Interleaves negative and positive values so that small magnitudes stay small: 0, -1, 1, -2
// become 0, 1, 2, 3. The right shift gives all ones for a negative value, so -3 becomes -6 xor -1,
// which is 5.
std::uint64_t fold(std::int64_t r) { return (std::uint64_t(r) << 1) ^ std::uint64_t(r >> 63); }

// The sums of |residual| of the fixed predictors of orders 0 to 4 in one pass, each from its order on: the
// residuals themselves are only needed for the order chosen.
void fixedResidualSums(const std::int64_t* x, std::uint32_t n, std::uint64_t* sums)
{
    std::fill(sums, sums + 5, 0);
    const auto add = [&](int order, std::int64_t r) { sums[order] += std::uint64_t(std::llabs(r)); };
    // The first samples lack the history for the higher orders, so each order joins once i reaches
    // it. In a block of four samples or fewer, orders of n and above keep a sum of 0, and the
    // caller must not compare those.
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(n, 4); ++i) {
        add(0, x[i]);
        if (i >= 1)
            add(1, x[i] - x[i - 1]);
        if (i >= 2)
            add(2, x[i] - 2 * x[i - 1] + x[i - 2]);
        if (i >= 3)
            add(3, x[i] - 3 * x[i - 1] + 3 * x[i - 2] - x[i - 3]);
    }
    for (std::uint32_t i = 4; i < n; ++i) {
        add(0, x[i]);
        add(1, x[i] - x[i - 1]);
        add(2, x[i] - 2 * x[i - 1] + x[i - 2]);
        add(3, x[i] - 3 * x[i - 1] + 3 * x[i - 2] - x[i - 3]);
        add(4, x[i] - 4 * x[i - 1] + 6 * x[i - 2] - 4 * x[i - 3] + x[i - 4]);
    }
}

template <int Order>
bool lpcResidualOfOrder(const std::int64_t* x, std::uint32_t n, const std::int32_t* q, int shift, std::int64_t* r)
{
    // Widened so that the products are formed in 64 bits; a 15-bit coefficient times a 33-bit side
    // sample would overflow 32.
    std::int64_t coefficient[Order];
    std::copy(q, q + Order, coefficient);
    for (std::uint32_t i = Order; i < n; ++i) {
        std::int64_t sum = 0;
#pragma GCC unroll 16
        for (int j = 0; j < Order; ++j)
            sum += coefficient[j] * x[i - 1 - std::uint32_t(j)];
        // The shift rounds towards minus infinity: a sum of -5 with shift 1 predicts -3. A decoder
        // repeats this integer step, so any other rounding here would no longer restore the input
        // exactly.
        r[i] = x[i] - (sum >> shift);
        if (!fitsInt32(r[i]))
            return false;
    }
    return true;
}

// The residual of a quantised predictor after its warm-up; false when a value does not fit 32 bits. The orders
// flac's levels use get a loop each, so the products need no inner loop.
bool lpcResidual(const std::int64_t* x, std::uint32_t n, int order, const std::int32_t* q, int shift, std::int64_t* r)
{
    using Residual = bool (*)(const std::int64_t*, std::uint32_t, const std::int32_t*, int, std::int64_t*);
    static constexpr auto unrolled = []<int... orders>(std::integer_sequence<int, orders...>) {
        return std::array<Residual, sizeof...(orders)>{&lpcResidualOfOrder<orders + 1>...};
    }(std::make_integer_sequence<int, 12>{});
    // Copied before the dispatch because neither the templated loops nor the general one below
    // writes the entries before the order.
    std::copy(x, x + order, r);
    if (order >= 1 && order <= int(unrolled.size()))
        return unrolled[std::size_t(order - 1)](x, n, q, shift, r);
    for (std::uint32_t i = std::uint32_t(order); i < n; ++i) {
        std::int64_t sum = 0;
        for (int j = 0; j < order; ++j)
            sum += std::int64_t(q[j]) * x[i - 1 - std::uint32_t(j)];
        r[i] = x[i] - (sum >> shift);
        if (!fitsInt32(r[i]))
            return false;
    }
    return true;
}

// 31 is the escape code of the 5-bit parameter field, so 30 is the highest usable parameter.
constexpr int largestRiceParameter = 30;
// The format stores the shift in a signed 5-bit field, which ends at 15.
constexpr int largestShift = 15;

} // namespace

int lpcPrecisionForBlockSize(std::uint32_t n)
{
    if (n <= 192)
        return 7;
    if (n <= 384)
        return 8;
    if (n <= 576)
        return 9;
    if (n <= 1152)
        return 10;
    if (n <= 2304)
        return 11;
    if (n <= 4608)
        return 12;
    return 13;
}

// `bits` is the width left after wasted bits are removed. An 8-bit signal gets 2 + 4 = 6 and a
// 4-bit one is raised to 5; the 17-bit side signal of 16-bit stereo gets 15 at 4096 samples, where
// its 16-bit channels get 12.
int lpcPrecision(std::uint32_t n, int bits)
{
    // Narrow signals need fewer coefficient bits; wide ones gain from the full 15 on longer blocks.
    if (bits < 16)
        return std::max(5, 2 + bits / 2);
    if (bits == 16)
        return lpcPrecisionForBlockSize(n);
    return n <= 384 ? 13 : n <= 1152 ? 14 : 15;
}

void computeFixedResidual(const std::int64_t* x, std::uint32_t n, int order, std::int64_t* r)
{
    const auto p = std::min<std::uint32_t>(std::uint32_t(order), n);
    std::copy(x, x + p, r);
    switch (order) {
    case 0:
        std::copy(x, x + n, r);
        break;
    case 1:
        for (std::uint32_t i = 1; i < n; ++i)
            r[i] = x[i] - x[i - 1];
        break;
    case 2:
        for (std::uint32_t i = 2; i < n; ++i)
            r[i] = x[i] - 2 * x[i - 1] + x[i - 2];
        break;
    case 3:
        for (std::uint32_t i = 3; i < n; ++i)
            r[i] = x[i] - 3 * x[i - 1] + 3 * x[i - 2] - x[i - 3];
        break;
    // Any order outside 0 to 3 is treated as 4 here, so callers must stay within 0 to 4.
    default:
        for (std::uint32_t i = 4; i < n; ++i)
            r[i] = x[i] - 4 * x[i - 1] + 6 * x[i - 2] - 4 * x[i - 3] + x[i - 4];
        break;
    }
}

FlacRicePartitioning choosePartitioning(const std::int64_t* residual, std::uint32_t n, int order, int maxPartitionOrder)
{
    const auto p = std::uint32_t(order);
    int top = 0;
    // A split must divide n evenly and leave the first partition, which loses the warm-up, at
    // least one residual. With n = 4096 and a limit of 5 this gives 32 partitions of 128; an odd n
    // stays in one piece.
    while (top < maxPartitionOrder && n % (2u << top) == 0 && (n >> (top + 1)) > p)
        ++top;
    std::vector<std::uint64_t> sums(std::size_t(1) << top);
    const std::uint32_t finest = n >> top;
    for (std::size_t j = 0; j < sums.size(); ++j) {
        const std::uint32_t begin = j == 0 ? p : std::uint32_t(j) * finest;
        const std::uint32_t end = std::uint32_t(j + 1) * finest;
        std::uint64_t sum = 0;
        for (std::uint32_t i = begin; i < end; ++i)
            sum += fold(residual[i]);
        sums[j] = sum;
    }
    FlacRicePartitioning best;
    bool haveBest = false;
    std::vector<std::uint8_t> parameters;
    for (int o = top; o >= 0; --o) {
        const std::size_t partitions = std::size_t(1) << o;
        // Coarser sums come from adding neighbours, so the residual is read only once. Merging in
        // place works because each j reads 2j and 2j + 1 before any write reaches them.
        if (o < top)
            for (std::size_t j = 0; j < partitions; ++j)
                sums[j] = sums[2 * j] + sums[2 * j + 1];
        parameters.assign(partitions, 0);
        std::uint64_t bits = 0;
        bool wide = false;
        for (std::size_t j = 0; j < partitions; ++j) {
            const std::uint64_t count = (n >> o) - (j == 0 ? p : 0);
            // Happens when the warm-up fills the whole block; the parameter stays 0 and the
            // division below is avoided.
            if (count == 0)
                continue;
            const std::uint64_t mean = sums[j] / count;
            // The logarithm of the mean lands near the best parameter, so only it and its
            // neighbours are tried: a mean of 20 has bit width 5, giving k0 = 4 and trials of 3, 4
            // and 5.
            const int k0 = mean <= 1 ? 0 : std::min(int(std::bit_width(mean)) - 1, largestRiceParameter);
            std::uint64_t bestBits = std::numeric_limits<std::uint64_t>::max();
            int bestK = 0;
            for (int k = std::max(k0 - 1, 0); k <= std::min(k0 + 1, largestRiceParameter); ++k) {
                const std::uint64_t estimate = k == 0 ? count + sums[j] : count * std::uint64_t(k + 1) + (sums[j] >> k) + count / 2;
                if (estimate < bestBits) {
                    bestBits = estimate;
                    bestK = k;
                }
            }
            parameters[j] = std::uint8_t(bestK);
            bits += bestBits;
            // In a 4-bit field 15 is the escape code, so a single partition above 14 moves the
            // whole residual to 5-bit parameters.
            wide = wide || bestK > 14;
        }
        // The 6 is the 2-bit coding method plus the 4-bit partition order. On equal totals the
        // finer split, tried first, stays.
        const std::uint64_t total = 6 + bits + (wide ? 5u : 4u) * partitions;
        if (!haveBest || total < best.totalBits) {
            haveBest = true;
            best.partitionOrder = std::uint32_t(o);
            best.rice2 = wide;
            best.parameters = parameters;
            best.totalBits = total;
        }
    }
    return best;
}

namespace {

// Eight lags at a time: their sums are independent, so the additions overlap instead of each waiting on the one
// before. Each lag's products are still added in order of i, from the lag on, as a loop per lag would, so the
// sums come out the same to the last bit.
template <int Count>
void autocorrelationGroup(const double* w, std::uint32_t n, int first, double* r)
{
    double sum[Count] = {};
    // From `full` on every lag of the group has a term.
    const auto full = std::min(std::uint32_t(first + Count - 1), n);
    // Lag first + k has its first term at i = first + k, so these early rows stop at the lags that
    // have begun; going further would read before the start of w.
    for (std::uint32_t i = std::uint32_t(first); i < full; ++i)
        for (int k = 0; first + k <= int(i); ++k)
            sum[k] += w[i] * w[i - std::uint32_t(first + k)];
    for (std::uint32_t i = full; i < n; ++i) {
#pragma GCC unroll 8
        for (int k = 0; k < Count; ++k)
            sum[k] += w[i] * w[i - std::uint32_t(first + k)];
    }
    std::copy(sum, sum + Count, r + first);
}

} // namespace

void windowedAutocorrelation(const std::int64_t* x, std::uint32_t n, int maxLag, double* r, std::vector<double>& window,
                             std::vector<double>& w)
{
    // The weights depend on the block size alone, which stays the same for all but the last block.
    if (window.size() != n) {
        window.assign(n, 1.0);
        // Each end ramps up over a quarter of the block, starting from 0. Below four samples the
        // taper is 0, the loop does not run and the weights stay 1.
        const std::uint32_t taper = n / 4;
        for (std::uint32_t i = 0; i < taper; ++i) {
            window[i] = 0.5 - 0.5 * std::cos(std::numbers::pi * i / taper);
            window[n - 1 - i] = window[i];
        }
    }
    w.resize(n);
    for (std::uint32_t i = 0; i < n; ++i)
        w[i] = double(x[i]) * window[i];
    using Group = void (*)(const double*, std::uint32_t, int, double*);
    static constexpr auto groups = []<int... counts>(std::integer_sequence<int, counts...>) {
        return std::array<Group, sizeof...(counts)>{&autocorrelationGroup<counts + 1>...};
    }(std::make_integer_sequence<int, 8>{});
    // There are maxLag + 1 lags, taken eight at a time with a smaller last group: maxLag = 12 runs
    // a group of 8 and then one of 5.
    for (int first = 0; first <= maxLag; first += int(groups.size()))
        groups[std::size_t(std::min(maxLag + 1 - first, int(groups.size())) - 1)](w.data(), n, first, r);
}

// Builds order i from order i - 1 and stores each stage, so one run yields a predictor for every
// order reached. With r = 4, 2 the first step gives k = 0.5 and leaves an error of 4 * (1 - 0.25)
// = 3.
int levinsonDurbin(const double* r, int maxOrder, double (*coefficients)[32], double* error)
{
    if (!(r[0] > 0))
        return 0;
    double a[33] = {};
    double previous[33] = {};
    double err = r[0];
    for (int i = 1; i <= maxOrder; ++i) {
        double acc = r[i];
        for (int j = 1; j < i; ++j)
            acc -= a[j] * r[i - j];
        const double k = acc / err;
        // Once the error has fallen to 0 the division gives infinity or NaN; the orders stored so
        // far remain usable and are reported.
        if (!std::isfinite(k))
            return i - 1;
        // The update mixes a[j] with a[i - j], so it needs the old value of both; working from a
        // alone would read entries already changed.
        std::copy(a, a + i, previous);
        for (int j = 1; j < i; ++j)
            a[j] = previous[j] - k * previous[i - j];
        a[i] = k;
        for (int j = 0; j < i; ++j)
            coefficients[i - 1][j] = a[j + 1];
        err = std::max(0.0, err * (1 - k * k));
        error[i - 1] = err;
    }
    return maxOrder;
}

int quantiseCoefficients(const double* a, int order, int precision, std::int32_t* quantised)
{
    double largest = 0;
    for (int j = 0; j < order; ++j)
        largest = std::max(largest, std::fabs(a[j]));
    if (!(largest > 0)) {
        std::fill(quantised, quantised + order, 0);
        return 0;
    }
    int exponent = 0;
    std::frexp(largest, &exponent);
    // frexp puts the largest magnitude at m * 2^exponent with m in [0.5, 1), so this shift fills
    // the signed precision: 1.9 at 12 bits has exponent 1 and shift 10, and scales to 1945.6,
    // below the limit of 2047.
    int shift = precision - 1 - exponent;
    if (shift < 0)
        return -1;
    shift = std::min(shift, largestShift);
    const double low = -std::ldexp(1.0, precision - 1);
    const double high = std::ldexp(1.0, precision - 1) - 1;
    double carried = 0;
    for (int j = 0; j < order; ++j) {
        // The rounding error is carried into the next coefficient so that errors do not pile up:
        // 10.4 is stored as 10, and a following 3.3 becomes 3.7 and is stored as 4.
        const double v = std::ldexp(a[j], shift) + carried;
        const double c = std::clamp(std::round(v), low, high);
        quantised[j] = std::int32_t(c);
        carried = v - c;
    }
    return shift;
}

// n must be at least 1, because n - 1 is taken unsigned below. The predictor fields of the choice
// are written only when a predictor wins, so in a reused choice they mean something only for the
// matching type.
void analyseSubframe(FlacEncoderSettings& settings, const std::int64_t* input, std::uint32_t n, int bits,
                     FlacSubframeChoice& choice)
{
    choice.samples.assign(input, input + n);
    choice.residual.resize(n);
    settings.residual.resize(n);
    std::int64_t* x = choice.samples.data();

    // A bit clear in the OR is clear in every sample: 8, 12 and 20 give 28, so two bits are
    // dropped and 2, 3 and 5 remain.
    std::uint64_t all = 0;
    for (std::uint32_t i = 0; i < n; ++i)
        all |= std::uint64_t(x[i]);
    int wasted = 0;
    if (all != 0 && bits >= 2) {
        wasted = std::min(std::countr_zero(all), bits - 1);
        if (wasted > 0)
            for (std::uint32_t i = 0; i < n; ++i)
                x[i] >>= wasted;
    }
    choice.wastedBits = wasted;
    choice.order = 0;
    // One zero bit, six type bits and the wasted-bits flag, then the wasted count in unary, which
    // takes as many bits as it counts.
    const std::uint64_t headerBits = 8 + std::uint64_t(wasted);
    const int w = bits - wasted;

    if (n == 1 || std::all_of(x + 1, x + n, [&](std::int64_t v) { return v == x[0]; })) {
        choice.type = FlacSubframeChoice::constant;
        choice.totalBits = headerBits + std::uint64_t(w);
        return;
    }
    choice.type = FlacSubframeChoice::verbatim;
    choice.totalBits = headerBits + std::uint64_t(n) * std::uint64_t(w);

    std::int64_t* scratch = settings.residual.data();
    // Limiting the order to n - 1 leaves at least one residual. maxFixedOrder must not exceed 4,
    // since fixedSums has five entries.
    const int highestFixed = int(std::min<std::uint32_t>(std::uint32_t(settings.maxFixedOrder), n - 1));
    std::uint64_t fixedSums[5];
    fixedResidualSums(x, n, fixedSums);
    int bestFixed = 0;
    for (int p = 1; p <= highestFixed; ++p)
        if (fixedSums[p] < fixedSums[bestFixed])
            bestFixed = p;
    computeFixedResidual(x, n, bestFixed, scratch);
    if (residualFits(scratch, std::uint32_t(bestFixed), n)) {
        auto partitioning = choosePartitioning(scratch, n, bestFixed, settings.maxPartitionOrder);
        const std::uint64_t size = headerBits + std::uint64_t(bestFixed) * std::uint64_t(w) + partitioning.totalBits;
        if (size < choice.totalBits) {
            choice.type = FlacSubframeChoice::fixed;
            choice.order = bestFixed;
            choice.riceBits = partitioning.totalBits;
            choice.partitioning = std::move(partitioning);
            choice.totalBits = size;
            std::copy(scratch, scratch + n, choice.residual.data());
        }
    }

    // An order limit of 0 ends the search with the better of verbatim and fixed. The arrays below
    // hold orders up to 32.
    const int m = int(std::min<std::uint32_t>(std::uint32_t(settings.maxLpcOrder), n - 1));
    if (m < 1)
        return;
    double autocorrelation[33];
    windowedAutocorrelation(x, n, m, autocorrelation, settings.window, settings.windowed);
    double coefficients[32][32];
    double error[32];
    const int reached = levinsonDurbin(autocorrelation, m, coefficients, error);
    // From four samples on, the window weighs the first and last sample 0, so a signal that is
    // nonzero only there has no energy left to predict.
    if (reached < 1)
        return;
    const int precision = lpcPrecision(n, w);
    std::vector<int> candidates;
    if (settings.exhaustive) {
        for (int p = 1; p <= reached; ++p)
            candidates.push_back(p);
    } else {
        int bestOrder = 1;
        double bestEstimate = std::numeric_limits<double>::infinity();
        for (int p = 1; p <= reached; ++p) {
            const double perSample = error[p - 1] / n;
            const double bitsPerResidual = perSample > 0
                ? std::max(0.0, 0.5 * std::log2(2 * std::numbers::pi * std::numbers::e * perSample / 12)) : 0.0;
            // Each order adds one coefficient and one warm-up sample, 12 + 16 = 28 bits for a
            // 16-bit signal in blocks of 4096, and has to save more than that in the residual.
            const double estimate = double(p) * (precision + w) + double(n - std::uint32_t(p)) * bitsPerResidual;
            if (estimate < bestEstimate) {
                bestEstimate = estimate;
                bestOrder = p;
            }
        }
        candidates.push_back(bestOrder);
    }
    std::int32_t quantised[32];
    for (const int p : candidates) {
        const int shift = quantiseCoefficients(coefficients[p - 1], p, precision, quantised);
        if (shift < 0)
            continue;
        // A rejected candidate may leave scratch half written; the best residual so far is already
        // in choice.residual.
        if (!lpcResidual(x, n, p, quantised, shift, scratch))
            continue;
        auto partitioning = choosePartitioning(scratch, n, p, settings.maxPartitionOrder);
        // The 9 is 4 bits for the precision and 5 for the shift.
        const std::uint64_t size = headerBits + 9 + std::uint64_t(p) * std::uint64_t(precision + w) + partitioning.totalBits;
        if (size < choice.totalBits) {
            choice.type = FlacSubframeChoice::lpc;
            choice.order = p;
            choice.precision = precision;
            choice.shift = shift;
            std::copy(quantised, quantised + p, choice.coefficients);
            choice.riceBits = partitioning.totalBits;
            choice.partitioning = std::move(partitioning);
            choice.totalBits = size;
            std::copy(scratch, scratch + n, choice.residual.data());
        }
    }
}

} // namespace pelorin
